#pragma once

#include <QProxyStyle>

namespace wexa
{

// The app's style: Fusion, plus one rule every screen inherits. Names, remarks, titles,
// messages and server texts come from other people, so no label may read them as markup: a
// label whose format was left at Qt::AutoText becomes Qt::PlainText when it is polished
// (before it is first shown). A label that shows markup of our own sets Qt::RichText itself.
class KitStyle : public QProxyStyle
{
    Q_OBJECT
public:
    KitStyle();

    using QProxyStyle::polish;
    void polish(QWidget *widget) override;
};

} // namespace wexa
