#include "kit_style.h"

#include <QLabel>
#include <QStyleFactory>

namespace wexa
{

KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void KitStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // Tool tips are labels too, so they are covered as well.
    if (auto *label = qobject_cast<QLabel *>(widget); label && label->textFormat() == Qt::AutoText)
        label->setTextFormat(Qt::PlainText);
}

} // namespace wexa
