#include "tab_placeholder.h"

#include "chat_service.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

QWidget *tabPlaceholder(const QString &title, const QString &note, QWidget *parent)
{
    auto *page = new BizScaffold(title, parent);
    page->setBody(emptyHint(note));
    return page;
}

QWidget *mePlaceholder(ChatService &chat, std::function<void()> onLogout, QWidget *parent)
{
    auto *page = new BizScaffold(QStringLiteral("我"), parent);
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    const AuthSession &session = chat.session();
    const QString name = !session.nickname.isEmpty() ? session.nickname
                         : !session.account.isEmpty()
                             ? maskPhone(session.account)
                             : QStringLiteral("Wexa号 %1").arg(session.wexaNo);
    auto *who = new SectionCard();
    auto *nameLabel = new QLabel(name);
    nameLabel->setObjectName(QStringLiteral("me-name"));
    theme::setRole(nameLabel, "title");
    auto *number = new QLabel(QStringLiteral("Wexa号：%1").arg(session.wexaNo));
    number->setObjectName(QStringLiteral("me-wexa-no"));
    theme::setRole(number, "secondary");
    who->cardLayout()->addWidget(nameLabel);
    who->cardLayout()->addWidget(number);
    column->addWidget(who);

    auto *more = new SectionCard(new QLabel(QStringLiteral("资料、设置与更多功能即将开放")));
    column->addWidget(more);

    auto *logout =
        new QPushButton(appIcon(AppIcon::SignOut, theme::kError, 18), QStringLiteral("退出登录"));
    logout->setObjectName(QStringLiteral("me-logout"));
    theme::setRole(logout, "danger");
    logout->setCursor(Qt::PointingHandCursor);
    auto *logoutCard = new SectionCard(logout);
    column->addWidget(logoutCard);
    column->addStretch(1);

    QObject::connect(logout, &QPushButton::clicked, page,
                     [page = QPointer<QWidget>(page), onLogout] {
                         auto ask = [](QPointer<QWidget> page,
                                       std::function<void()> onLogout) -> QCoro::Task<void> {
                             const bool confirmed = co_await confirmAction(
                                 page, QStringLiteral("退出登录"),
                                 QStringLiteral("确定要退出当前账号吗？"), QStringLiteral("退出"));
                             if (confirmed && page)
                                 onLogout();
                         };
                         runDetached(ask(page, onLogout), QStringLiteral("logout failed: "));
                     });
    page->setBody(body);
    return page;
}

QWidget *detailPlaceholder(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("home-detail-placeholder"));
    auto *column = new QVBoxLayout(pane);
    column->addStretch(1);
    auto *icon = new QLabel(pane);
    icon->setPixmap(appIcon(AppIcon::Chat, theme::kHintIcon, 64).pixmap(64, 64));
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
