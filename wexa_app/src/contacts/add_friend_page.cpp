/*
 * Builds the page that looks up a user by typed number, shows the match in a card, and from that
 * card sends a friend request or opens a direct chat. The constructor lays out the widgets and
 * connects the buttons to coroutines. search() fills _found, which sendRequest() and chat() need
 * and without which they return at once. search() and sendRequest() change the state fields and
 * then call _refresh(), which carries them over to the widgets. Each coroutine can outlive the
 * page while it waits on the service, so it checks a QPointer before touching members again.
 */
#include "add_friend_page.h"

#include "api_exception.h"
#include "chat_service.h"
#include "friend_error.h"
#include "ui/api_error.h"
#include "ui/avatar.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/screen_route.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// Serves twice: it prefills the message field, and sendRequest() falls back to it when the user
// has blanked that field.
const QString kDefaultMessage = QStringLiteral("我是 Wexa 用户");

// Makes a round label by setting the corner radius to half the side. Both sizes use integer
// division: for 48 the radius is 24 px and the font is 48 * 2 / 5 = 19 px.
QLabel *circle(QWidget *parent, int size)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: %2px; "
                                        "font-weight: bold; font-size: %3px;")
                             .arg(theme::kBrandGreen.name())
                             .arg(size / 2)
                             .arg(size * 2 / 5));
    return label;
}
} // namespace

AddFriendPage::AddFriendPage(ChatService &service, QWidget *parent)
    : QWidget(parent), _service(service)
{
    setObjectName(QStringLiteral("add-friend-page"));
    auto *scaffold = new BizScaffold(QStringLiteral("添加好友"), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    auto *scroll = new QScrollArea();
    // Lets the content widget grow to the viewport, which gives the stretch above the footer spare
    // height to take up on a tall window.
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    scroll->setWidget(content);
    scaffold->setBody(scroll);

    // The search field with its button at the end.
    auto *searchRow = new QHBoxLayout();
    searchRow->setSpacing(6);
    _input = new QLineEdit(content);
    _input->setObjectName(QStringLiteral("addsearch-input"));
    _input->setPlaceholderText(QStringLiteral("输入 Wexa号或完整手机号，如 100 或 13800000000"));
    _input->setAccessibleName(QStringLiteral("Wexa号或手机号"));
    // Only a hint to input methods such as on-screen keyboards. It validates nothing, so search()
    // can still receive other characters.
    _input->setInputMethodHints(Qt::ImhDigitsOnly);
    _input->addAction(IconLoader::icon(Icon::Search, theme::kSecondaryText),
                      QLineEdit::LeadingPosition);
    _input->setMinimumHeight(38);
    _searchButton = new QToolButton(content);
    _searchButton->setObjectName(QStringLiteral("addsearch-search"));
    _searchButton->setIcon(IconLoader::icon(Icon::ArrowRight, theme::kAppBarText));
    _searchButton->setToolTip(QStringLiteral("搜索"));
    _searchButton->setAccessibleName(QStringLiteral("搜索"));
    _searchButton->setFixedSize(38, 38);
    _spinner = new Spinner(18, theme::kBrandGreen, content);
    _spinner->hide();
    searchRow->addWidget(_input, 1);
    searchRow->addWidget(_searchButton);
    searchRow->addWidget(_spinner);
    column->addLayout(searchRow);
    // Giving the page focus puts the cursor in the search field.
    setFocusProxy(_input);

    _error = new QLabel(content);
    _error->setObjectName(QStringLiteral("addsearch-error"));
    _error->setWordWrap(true);
    theme::setRole(_error, "error");
    _error->hide();
    column->addWidget(_error);

    column->addWidget(_ownCard());

    // The found user.
    _result = new QWidget(content);
    _result->setObjectName(QStringLiteral("addsearch-result"));
    _result->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(_result, "card");
    auto *resultLayout = new QVBoxLayout(_result);
    resultLayout->setContentsMargins(16, 14, 16, 14);
    auto *who = new QHBoxLayout();
    _avatar = circle(_result, 48);
    who->addWidget(_avatar);
    auto *names = new QVBoxLayout();
    _name = new QLabel(_result);
    _name->setObjectName(QStringLiteral("addsearch-name"));
    theme::setRole(_name, "title");
    _account = new QLabel(_result);
    theme::setRole(_account, "secondary");
    names->addWidget(_name);
    names->addWidget(_account);
    who->addLayout(names, 1);
    resultLayout->addLayout(who);
    _message = new QLineEdit(kDefaultMessage, _result);
    _message->setObjectName(QStringLiteral("addsearch-message"));
    // Limits what can be entered here; sendRequest() does no length check of its own.
    _message->setMaxLength(100);
    _message->setAccessibleName(QStringLiteral("验证消息（选填）"));
    resultLayout->addWidget(labeledField(QStringLiteral("验证消息（选填）"), _message, _result));
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *chatButton = new QPushButton(QStringLiteral("发消息"), _result);
    chatButton->setObjectName(QStringLiteral("addsearch-chat"));
    _send = new QPushButton(QStringLiteral("发送申请"), _result);
    _send->setObjectName(QStringLiteral("addsearch-send"));
    theme::setRole(_send, "primary");
    buttons->addWidget(chatButton);
    buttons->addWidget(_send);
    resultLayout->addLayout(buttons);
    column->addWidget(_result);

    // Absorbs the leftover height so that the footer stays at the bottom, whether or not the
    // result card is visible.
    column->addStretch(1);
    auto *footer = new QLabel(
        QStringLiteral("可通过 Wexa号或完整手机号搜索；手机号搜索需对方允许。"), content);
    footer->setAlignment(Qt::AlignCenter);
    footer->setWordWrap(true);
    theme::setRole(footer, "secondary");
    column->addWidget(footer);

    // A slot cannot await a task, so the coroutine is handed to runDetached() along with a text
    // naming the failed action. The button and the Return key start the same search.
    connect(_searchButton, &QToolButton::clicked, this,
            [this] { runDetached(search(), QStringLiteral("friend search failed: ")); });
    connect(_input, &QLineEdit::returnPressed, this,
            [this] { runDetached(search(), QStringLiteral("friend search failed: ")); });
    connect(_send, &QPushButton::clicked, this,
            [this] { runDetached(sendRequest(), QStringLiteral("friend request failed: ")); });
    connect(chatButton, &QPushButton::clicked, this,
            [this] { runDetached(chat(), QStringLiteral("start chat failed: ")); });
    // Applies the initial state: with _found empty and _searching false, the result card and the
    // spinner start hidden.
    _refresh();
}

QWidget *AddFriendPage::_ownCard()
{
    // Created without a parent; adding it to the column layout in the constructor makes the
    // content widget its owner.
    auto *card = new QWidget();
    card->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(card, "card");
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    auto *label = new QLabel(QStringLiteral("我的 Wexa号"), card);
    theme::setRole(label, "secondary");
    // Read once while the page is being built. The label shows this string and the copy button
    // captures it by value, so both always give the same number.
    const QString number = QString::number(_service.session().wexaNo);
    auto *value = new QLabel(number, card);
    value->setObjectName(QStringLiteral("addsearch-own-number"));
    QFont big = value->font();
    // Scales relative to the label's own font, so 10 pt becomes 20 pt.
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    value->setFont(big);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *hint = new QLabel(QStringLiteral("把 Wexa号告诉对方，对方搜索后即可加你为好友。"), card);
    hint->setWordWrap(true);
    theme::setRole(hint, "secondary");
    auto *copy = new QPushButton(QStringLiteral("复制 Wexa号"), card);
    copy->setObjectName(QStringLiteral("addsearch-copy"));
    connect(copy, &QPushButton::clicked, this, [this, number] {
        QGuiApplication::clipboard()->setText(number);
        showSuccess(this, QStringLiteral("Wexa号已复制"));
    });
    layout->addWidget(label);
    layout->addWidget(value);
    layout->addWidget(hint);
    auto *row = new QHBoxLayout();
    row->addWidget(copy);
    row->addStretch(1);
    layout->addLayout(row);
    return card;
}

// Derives the widgets from _searching, _found, _sending and _sent, so it must run after any of
// them changes. It leaves _error alone; search() manages that label itself.
void AddFriendPage::_refresh()
{
    // The button and the spinner share the search row and are shown in turn, one taking the
    // other's place.
    _searchButton->setVisible(!_searching);
    _searchButton->setEnabled(!_searching);
    _spinner->setVisible(_searching);
    _result->setVisible(_found.has_value());
    if (_found) {
        const QString number = QString::number(_found->wexaNo);
        // Without a nickname the avatar takes the first digit of the number, for example "1" for
        // 100.
        const QString letterSource = _found->nickname.isEmpty() ? number : _found->nickname;
        _avatar->setText(letterSource.left(1));
        _name->setText(_found->nickname.isEmpty() ? QStringLiteral("Wexa号 ") + number
                                                  : _found->nickname);
        // When nickname and account are both empty, this line repeats the number already shown as
        // the name.
        _account->setText(_found->account.isEmpty() ? QStringLiteral("Wexa号 ") + number
                                                    : maskPhone(_found->account));
    }
    _send->setText(_sent ? QStringLiteral("已发送") : QStringLiteral("发送申请"));
    // A failed request leaves _sent false, so the button becomes usable again for a retry. After a
    // success it stays disabled until a new search resets _sent.
    _send->setEnabled(!_sending && !_sent);
}

// Runs one lookup. Failures end up in the inline error label, while sendRequest() and chat()
// report theirs through showFailure().
QCoro::Task<void> AddFriendPage::search()
{
    QPointer<AddFriendPage> self(this);
    const QString text = _input->text().trimmed();
    // Returns before any state is changed, so an earlier result stays on the page beneath the
    // error.
    if (text.isEmpty()) {
        _error->setText(QStringLiteral("请输入 Wexa号或完整手机号"));
        _error->show();
        co_return;
    }
    // Drops the old error, match and sent flag before waiting, so the previous user's card is not
    // offered during the new lookup and a new match starts with an enabled send button.
    _searching = true;
    _error->clear();
    _error->hide();
    _found.reset();
    _sent = false;
    _refresh();
    try {
        UserInfo user = co_await _service.searchUser(text);
        if (self)
            _found = std::move(user);
    } catch (const ApiException &e) {
        // Errors from the API get their wording from friendError(); other exceptions go to the
        // next handler, which adds a general prefix.
        if (self) {
            _error->setText(friendError(e));
            _error->show();
        }
    } catch (const std::exception &e) {
        if (self) {
            _error->setText(QStringLiteral("搜索失败：") + failureText(e));
            _error->show();
        }
    }
    // Success and both handled failures all arrive here, so the spinner is removed in each case.
    // If the page is gone, no member may be touched.
    if (!self)
        co_return;
    _searching = false;
    _refresh();
}

QCoro::Task<void> AddFriendPage::sendRequest()
{
    // The method is public and can be called without the button, so it repeats the conditions that
    // _refresh() expresses by hiding or disabling it.
    if (!_found || _sending || _sent)
        co_return;
    QPointer<AddFriendPage> self(this);
    QString message = _message->text().trimmed();
    if (message.isEmpty())
        message = kDefaultMessage;
    // Set and shown before the await, so that the button is already disabled while the request is
    // under way.
    _sending = true;
    _refresh();
    try {
        co_await _service.sendFriendRequest(_found->wexaNo, message);
        // Reached only if the await did not throw, so _sent means that the service call completed.
        if (self) {
            _sent = true;
            showSuccess(this, QStringLiteral("好友申请已发送，等待对方同意"));
        }
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, friendError(e));
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("发送好友申请失败：") + failureText(e));
    }
    if (!self)
        co_return;
    // Cleared after success and failure alike; _sent then decides whether the button is enabled.
    _sending = false;
    _refresh();
}

// Opens a direct conversation with the found user. It changes none of the state fields and so
// needs no _refresh().
QCoro::Task<void> AddFriendPage::chat()
{
    if (!_found)
        co_return;
    QPointer<AddFriendPage> self(this);
    // Copied before the await because a search started in the meantime resets _found, and the
    // number is needed again afterwards.
    const qint64 number = _found->wexaNo;
    try {
        const QString id = co_await _service.startDirect(number);
        if (self)
            openConversation(this, id, QStringLiteral("Wexa号 %1").arg(number));
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, apiErrorText(e));
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("发起聊天失败：") + failureText(e));
    }
}

} // namespace wexa
