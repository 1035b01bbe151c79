/*
 * Shows the user's open platform apps as cards below a banner and lets them be created, deleted
 * and their credentials copied. load() fills _apps and redraw() builds the widgets anew from it,
 * so a card keeps copies of its app and no reference into the list. Creating and deleting change
 * the server first and then load the list again instead of editing _apps in place. These
 * coroutines may resume after the page has gone, so they test a QPointer to it before they go on
 * with its members.
 */
#include "open_platform_page.h"

#include "biz/kit/card_column.h"
#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

OpenPlatformPage::OpenPlatformPage(ChatService &chat, QWidget *parent)
    : BizListPage(chat, QStringLiteral("开放平台"), QStringLiteral("open-page"),
                  QStringLiteral("open-loading"), parent)
{
    addList(QStringLiteral("open-list"));
    setFloatingAction(QStringLiteral("open-create"), IconLoader::icon(Icon::Plus, Qt::white),
                      QStringLiteral("创建应用"), [this] { return _create(); });
    // redraw() writes into list(), so the list is added before the page starts.
    start();
}

// The number of bullets is fixed at eight, so a 9-character and a 40-character secret both give 16
// characters of text and the real length does not show.
QString OpenPlatformPage::shortSecret(const QString &secret)
{
    // A secret of 8 characters or fewer is not shown at all: only the dots.
    return (secret.size() > 8 ? secret.left(8) : QString()) + QString(8, QChar(0x2022));
}

QCoro::Task<void> OpenPlatformPage::load()
{
    co_await loadInto(chat().biz().openApps(token()), _apps);
}

void OpenPlatformPage::redraw()
{
    QList<QWidget *> items;
    QVBoxLayout *bannerColumn = nullptr;
    QWidget *banner = bizCard(&bannerColumn, QStringLiteral("open-banner"));
    // The leading dot limits the style to plain QFrame objects. QLabel derives from QFrame, so
    // without the dot the labels inside would get the background and the rounding as well.
    banner->setStyleSheet(QStringLiteral(".QFrame { background: #F1ECFB; border-radius: 10px; }"));
    bannerColumn->addWidget(textLabel(QStringLiteral("Wexa 开放平台"), 16, 600, QColor(0x5E35B1)));
    auto *intro = textLabel(QStringLiteral("创建应用获取 AppID / AppSecret，接入 Wexa "
                                           "登录与消息能力（接口文档后续开放）。"),
                            12, 400, QColor(0x6A5A8C));
    intro->setWordWrap(true);
    bannerColumn->addWidget(intro);
    items << banner;
    // With no apps the loop below adds nothing, and the page consists of the banner and this hint.
    if (_apps.isEmpty())
        items << emptyListHint(QStringLiteral("还没有应用，创建一个吧"),
                               IconLoader::icon(Icon::Puzzle, theme::kHintIcon));
    for (const BizOpenApp &app : std::as_const(_apps))
        items << _appCard(app);
    list()->setItems(items);
}

QWidget *OpenPlatformPage::_appCard(const BizOpenApp &app)
{
    QVBoxLayout *column = nullptr;
    QWidget *card = bizCard(&column, QStringLiteral("open-app"));
    auto *top = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(textLabel(app.name, 15, 600));
    titles->addWidget(textLabel(dateText(app.createdAt), 12, 400, theme::kSecondaryText));
    top->addLayout(titles, 1);
    auto *remove = new QToolButton();
    remove->setObjectName(QStringLiteral("open-delete"));
    remove->setIcon(IconLoader::icon(Icon::Delete, theme::kSecondaryText));
    remove->setToolTip(QStringLiteral("删除"));
    remove->setAutoRaise(true);
    // The app is captured by value, since _apps may have been filled again by the time of the
    // click.
    connect(remove, &QToolButton::clicked, this,
            [this, app] { runDetached(_delete(app), QStringLiteral("app delete failed: ")); });
    top->addWidget(remove, 0, Qt::AlignTop);
    column->addLayout(top);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // For the AppSecret "shown" is the shortened text while "value" stays complete; for the AppID
    // both are the same.
    struct Credential {
        QString label;
        QString shown;
        QString value;
        QString key;
    };
    for (const Credential &c :
         {Credential{QStringLiteral("AppID"), app.appId, app.appId, QStringLiteral("id")},
          Credential{QStringLiteral("AppSecret"), shortSecret(app.appSecret), app.appSecret,
                     QStringLiteral("secret")}}) {
        auto *row = new QHBoxLayout();
        auto *label = textLabel(c.label, 12, 400, theme::kSecondaryText);
        // The same width in both rows makes the two values start at the same x position.
        label->setFixedWidth(76);
        row->addWidget(label);
        auto *value = new QLabel(c.shown);
        value->setObjectName(QStringLiteral("open-") + c.key);
        value->setFont(mono);
        // Selecting the shortened secret would only yield its bullets, so the complete one is
        // offered through the copy button alone.
        value->setTextInteractionFlags(c.key == QLatin1String("id") ? Qt::TextSelectableByMouse
                                                                    : Qt::NoTextInteraction);
        row->addWidget(value, 1);
        auto *copy = new QPushButton(QStringLiteral("复制"));
        copy->setObjectName(QStringLiteral("open-copy-") + c.key);
        theme::setRole(copy, "text");
        // c refers into the temporary list of this loop, so the handler, which runs later, needs
        // copies of its own.
        const QString labelText = c.label, full = c.value;
        connect(copy, &QPushButton::clicked, this,
                [this, labelText, full] { _copy(labelText, full); });
        row->addWidget(copy);
        column->addLayout(row);
    }
    return card;
}

void OpenPlatformPage::_copy(const QString &label, const QString &value)
{
    QGuiApplication::clipboard()->setText(value);
    toast(this, label + QStringLiteral(" 已复制"));
}

QCoro::Task<void> OpenPlatformPage::_create()
{
    QPointer<OpenPlatformPage> self(this);
    PromptOptions options;
    options.confirmText = QStringLiteral("创建");
    const auto name =
        co_await promptText(this, QStringLiteral("创建应用"), QStringLiteral("应用名称"), options);
    // No name or an empty one ends here without a request.
    if (!self || !name || name->isEmpty())
        co_return;
    try {
        const BizOpenApp app = co_await chat().biz().createOpenApp(token(), *name);
        if (!self)
            co_return;
        // The list is loaded before the message, so the new card can be there when the toast names
        // its AppID.
        co_await load();
        if (self)
            toast(this, QStringLiteral("应用已创建：") + app.appId);
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// The app is taken by value: the coroutine is suspended during the dialog and the request, and a
// redraw meanwhile may drop the card that started it.
QCoro::Task<void> OpenPlatformPage::_delete(BizOpenApp app)
{
    QPointer<OpenPlatformPage> self(this);
    const bool confirmed =
        co_await confirmAction(this, QStringLiteral("删除应用"),
                               QStringLiteral("删除后 AppID/AppSecret 立即失效，确定删除「") +
                                   app.name + QStringLiteral("」？"),
                               QStringLiteral("删除"), true);
    if (!self || !confirmed)
        co_return;
    try {
        co_await chat().biz().deleteOpenApp(token(), app.appId);
        if (self)
            co_await load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

} // namespace wexa
