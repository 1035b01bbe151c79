#pragma once

#include <QProxyStyle>

namespace wexa
{

// The app's style: Fusion, plus the rules every screen inherits.
// - Names, remarks, titles, messages and server texts come from other people, so no label may
//   read them as markup: a label whose format was left at Qt::AutoText becomes Qt::PlainText
//   when it is polished (before it is first shown). A label that shows markup of our own sets
//   Qt::RichText itself.
// - Check boxes and radio buttons are drawn in the theme's colours.
// - No control draws a focus rectangle of its own: the focus ring (focus_ring.h) shows where
//   the keyboard focus is.
class KitStyle : public QProxyStyle
{
    Q_OBJECT
public:
    KitStyle();

    using QProxyStyle::polish;
    void polish(QWidget *widget) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace wexa
