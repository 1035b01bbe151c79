/*
 * Builds two static filler widgets for the shell: a scaffold page whose body is a hint text, and a
 * bare pane with an icon over one line. Neither keeps state or reacts to input.
 */
#include "tab_placeholder.h"

#include "ui/biz_scaffold.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace wexa
{

QWidget *tabPlaceholder(const QString &title, const QString &note, QWidget *parent)
{
    auto *page = new BizScaffold(title, parent);
    // The hint is created without a parent; setBody takes it over.
    page->setBody(emptyHint(note));
    return page;
}

QWidget *detailPlaceholder(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("home-detail-placeholder"));
    auto *column = new QVBoxLayout(pane);
    // Equal stretches above and below keep the icon and text vertically centred.
    column->addStretch(1);
    auto *icon = new QLabel(pane);
    icon->setPixmap(IconLoader::icon(Icon::Chat, theme::kHintIcon).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *text = new QLabel(QStringLiteral("选择一个会话开始聊天"), pane);
    text->setAlignment(Qt::AlignCenter);
    theme::setRole(text, "secondary");
    column->addWidget(text);
    column->addStretch(1);
    return pane;
}

} // namespace wexa
