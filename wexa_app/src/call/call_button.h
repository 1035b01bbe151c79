#pragma once

#include "call_icons.h"

#include <QAbstractButton>

namespace wexa
{

// A round control of the call screen: a 62-pixel disc with a white glyph, its label below.
class CallButton : public QAbstractButton
{
    Q_OBJECT
public:
    CallButton(const QString &key, const QString &label, call_icons::Glyph glyph, QColor disc,
               QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    call_icons::Glyph _glyph;
    QColor _disc;
};

} // namespace wexa
