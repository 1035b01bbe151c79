#pragma once

#include <QLabel>

namespace wexa
{

// A one-line plain-text label that ends in "…" when it is narrower than its text, and never
// asks its layout for more than that: a long name or announcement cannot widen the page.
// text() (and so what a screen reader reads) stays the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace wexa
