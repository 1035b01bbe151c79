#pragma once

#include "ui/icon_loader.h"

#include <QAbstractButton>

namespace wexa
{

// A round control of the call screen: a 62-pixel disc with a white glyph, its label below.
class CallButton : public QAbstractButton
{
    Q_OBJECT
public:
    CallButton(const QString &key, const QString &label, Icon glyph, QColor disc,
               QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icon _glyph;
    QColor _disc;
};

} // namespace wexa
