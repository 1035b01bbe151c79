/*
 * Shows the account list with a lookup by number, and runs the account actions picked from a
 * bottom sheet. A clicked row, a key press on the current row and a successful lookup all lead to
 * _showActions, which sends the chosen action and then reloads the list. _loading and _error hold
 * the state that _render puts on screen, so a change to them needs a _render call to become
 * visible. The page can be destroyed while a coroutine waits for the network or a dialog, so each
 * one keeps a QPointer and tests it before touching the page again.
 */
#include "admin_page.h"

#include "admin_texts.h"
#include "admin_user_delegate.h"
#include "admin_user_model.h"

#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/bottom_sheet.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/icon_loader.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QColor kIconGrey{0x4A, 0x4A, 0x4A};

// The word is both the key looked up here and the value that _showActions later sends to the
// server. A word without a branch still gets an entry, with no icon and not marked as dangerous.
SheetChoice choiceOf(const QString &word)
{
    SheetChoice choice{word, admin::actionLabel(word), {}, false};
    if (word == u"freeze") {
        choice.icon = IconLoader::icon(Icon::Lock, theme::kError);
        choice.danger = true;
    } else if (word == u"unfreeze") {
        choice.icon = IconLoader::icon(Icon::Unlock, theme::kBrandGreen);
    } else if (word == u"kick") {
        choice.icon = IconLoader::icon(Icon::Kick, kIconGrey);
    } else if (word == u"promote") {
        choice.icon = IconLoader::icon(Icon::Promote, kIconGrey);
    } else if (word == u"demote") {
        choice.icon = IconLoader::icon(Icon::Demote, kIconGrey);
    } else if (word == u"delete") {
        choice.icon = IconLoader::icon(Icon::Delete, theme::kError);
        choice.danger = true;
    }
    return choice;
}
} // namespace

AdminPage::AdminPage(ChatService &chat, QWidget *parent)
    : BizScaffold(QStringLiteral("用户管理"), parent), _chat(chat), _model(new AdminUserModel(this))
{
    setObjectName(QStringLiteral("admin-page"));
    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The search band.
    auto *band = new QWidget(body);
    band->setObjectName(QStringLiteral("admin-search-band"));
    band->setAttribute(Qt::WA_StyledBackground);
    // The band alone: a rule without a selector would paint its buttons white too.
    band->setStyleSheet(QStringLiteral("#admin-search-band { background: white; }"));
    auto *bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(16, 10, 16, 10);
    bandLayout->setSpacing(6);
    auto *searchRow = new QHBoxLayout();
    searchRow->setSpacing(8);
    _search = new QLineEdit(band);
    _search->setObjectName(QStringLiteral("admin-search"));
    _search->setPlaceholderText(QStringLiteral("例如 100"));
    // The hint only steers on-screen keyboards; other text can still be typed, so _lookup checks
    // the number itself.
    _search->setInputMethodHints(Qt::ImhDigitsOnly);
    _search->setAccessibleName(QStringLiteral("按 Wexa号 查找"));
    auto *caption = new QLabel(QStringLiteral("按 Wexa号 查找"), band);
    theme::setRole(caption, "secondary");
    caption->setBuddy(_search);
    auto *go = new QPushButton(QStringLiteral("查找"), band);
    go->setObjectName(QStringLiteral("admin-search-go"));
    theme::setRole(go, "primary");
    searchRow->addWidget(caption);
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(go);
    bandLayout->addLayout(searchRow);
    _errorLabel = new QLabel(band);
    _errorLabel->setObjectName(QStringLiteral("admin-error"));
    _errorLabel->setWordWrap(true);
    theme::setRole(_errorLabel, "error");
    bandLayout->addWidget(_errorLabel);
    column->addWidget(band);
    auto *line = new QFrame(body);
    theme::setRole(line, "divider");
    line->setFixedHeight(1);
    column->addWidget(line);

    // The list, or a spinner while loading.
    auto *holder = new QWidget(body);
    _stack = new QStackedLayout(holder);
    _list = new QListView(holder);
    _list->setObjectName(QStringLiteral("admin-list"));
    _list->setAccessibleName(QStringLiteral("账号列表"));
    // A view does not take ownership of its model, which is why the model was created with the
    // page as parent.
    _list->setModel(_model);
    // Its rows draw the focus ring around the current row.
    _list->setProperty("noFocusRing", true);
    _list->setItemDelegate(new AdminUserDelegate(_list));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    // Lets the view measure one row and reuse the size, which holds only while the delegate gives
    // all rows the same height.
    _list->setUniformItemSizes(true);
    // Rows are painted to the viewport's width; there is never anything to the side.
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *spinnerBox = new QWidget(holder);
    spinnerBox->setObjectName(QStringLiteral("admin-loading"));
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new Spinner(28, theme::kBrandGreen, spinnerBox), 0, Qt::AlignCenter);
    // The order of these two calls fixes the indexes _render relies on: 0 is the list, 1 the
    // spinner.
    _stack->addWidget(_list);
    _stack->addWidget(spinnerBox);
    column->addWidget(holder, 1);
    setBody(body);
    setRefreshAction([this]() -> QCoro::Task<void> { return _load(); });

    connect(go, &QPushButton::clicked, this,
            [this] { runDetached(_lookup(), QStringLiteral("admin lookup failed: ")); });
    // Enter goes through the button's click, so both ways of searching share one connection.
    connect(_search, &QLineEdit::returnPressed, go, &QPushButton::click);
    connect(_list, &QListView::clicked, this, &AdminPage::_openRow);
    _list->installEventFilter(this);

    // Comes after the widgets are built, since _render and _load use the stack and the error
    // label.
    _render();
    runDetached(_load(), QStringLiteral("admin load failed: "));
}

void AdminPage::_openRow(const QModelIndex &index)
{
    // With an empty list there is no current row, so a key press arrives here with an invalid
    // index.
    if (!index.isValid())
        return;
    runDetached(_showActions(index.data(AdminUserModel::UserRole).value<AdminUserDto>()),
                QStringLiteral("admin action failed: "));
}

bool AdminPage::eventFilter(QObject *watched, QEvent *event)
{
    // Keyboard use: Enter or Space on the current row opens it like a click.
    if (watched == _list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            _openRow(_list->currentIndex());
            // Consumes the key so that the list does not handle it as well; other keys, arrows
            // included, go on to the base class.
            return true;
        }
    }
    return BizScaffold::eventFilter(watched, event);
}

bool AdminPage::_isFounder() const
{
    return _chat.session().wexaNo == admin::kFounderWexaNo;
}

// Gives the action words in the order the sheet shows them. For an ordinary account with status 0
// the founder gets freeze, kick, promote, delete, while another administrator gets freeze, kick,
// delete. The founder's own account yields an empty list.
QStringList AdminPage::choicesFor(const AdminUserDto &user) const
{
    if (user.wexaNo == admin::kFounderWexaNo)
        return {};
    QStringList words{user.status == 0 ? QStringLiteral("freeze") : QStringLiteral("unfreeze"),
                      QStringLiteral("kick")};
    if (_isFounder())
        words << (user.isAdmin() ? QStringLiteral("demote") : QStringLiteral("promote"));
    words << QStringLiteral("delete");
    return words;
}

void AdminPage::_render()
{
    _stack->setCurrentIndex(_loading ? 1 : 0);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
}

// Fetches the accounts and replaces the model's rows. On failure the old rows stay in the model
// and the error appears above them.
QCoro::Task<void> AdminPage::_load()
{
    QPointer<AdminPage> self(this);
    _loading = true;
    _error.reset();
    _render();
    try {
        QList<AdminUserDto> users = co_await _chat.rest().adminUsers(_chat.session().accessToken);
        if (self)
            _model->setUsers(std::move(users));
    } catch (const ApiException &e) {
        if (self)
            _error = admin::errorText(e);
    } catch (const std::exception &e) {
        if (self)
            _error = QStringLiteral("加载失败：") + failureText(e);
    }
    // Reached after success and after both handlers, so the spinner gives way to the list in each
    // case.
    if (self) {
        _loading = false;
        _render();
    }
}

QCoro::Task<void> AdminPage::_lookup()
{
    bool ok = false;
    const qint64 number = _search->text().trimmed().toLongLong(&ok);
    // ok is false for empty input, letters and numbers too large for 64 bits. 0 and negative
    // numbers parse, so they need the second test.
    if (!ok || number < 1) {
        _error = QStringLiteral("请输入正确的 Wexa号");
        _render();
        co_return;
    }
    QPointer<AdminPage> self(this);
    AdminUserDto user;
    try {
        // Asks the server rather than the model, so the account need not be among the loaded rows.
        user = co_await _chat.rest().adminUser(_chat.session().accessToken, number);
    } catch (const ApiException &e) {
        if (self) {
            _error = admin::errorText(e);
            _render();
        }
        co_return;
    }
    if (self)
        co_await _showActions(user);
}

// Takes the account by value: the coroutine keeps its own copy while the sheet is open, even if
// the list is reloaded meanwhile.
QCoro::Task<void> AdminPage::_showActions(AdminUserDto user)
{
    // choicesFor returns nothing for this account, so without this early exit the sheet would open
    // with no actions.
    if (user.wexaNo == admin::kFounderWexaNo) {
        TransientMessage::post(
            this, QStringLiteral("Wexa号 1 为创始人账号，受保护，不能冻结、删除或降级"), kBarMs);
        co_return;
    }
    QList<SheetChoice> choices;
    for (const QString &word : choicesFor(user))
        choices << choiceOf(word);
    QPointer<AdminPage> self(this);
    // Named first: GCC 12 mishandles a braced temporary passed to a coroutine.
    const SheetHeader header{QStringLiteral("Wexa号 %1").arg(user.wexaNo),
                             user.account.isEmpty() ? QStringLiteral("—") : user.account};
    const std::optional<QString> word = co_await showSheet(this, header, choices);
    // No word means the sheet was closed without a choice.
    if (!word || !self)
        co_return;
    // Only deletion asks a second time; the other words go straight to the server.
    if (*word == u"delete") {
        const bool confirmed = co_await confirmAction(
            this, QStringLiteral("删除账号"),
            QStringLiteral("确定删除 Wexa号 %1？删除后该账号无法登录。").arg(user.wexaNo),
            QStringLiteral("删除"), true);
        if (!confirmed || !self)
            co_return;
    }
    try {
        co_await _chat.rest().adminAction(_chat.session().accessToken, user.wexaNo, *word);
    } catch (const ApiException &e) {
        if (self)
            TransientMessage::post(this, admin::errorText(e), TransientMessage::kFailureMs);
        // A refused action leaves the list as it was, without a reload.
        co_return;
    }
    if (!self)
        co_return;
    TransientMessage::post(
        this,
        QStringLiteral("已执行：%1（Wexa号 %2）").arg(admin::actionLabel(*word)).arg(user.wexaNo),
        kBarMs);
    // Brings the new state into the rows, on which the next sheet depends: once an account's
    // status is no longer 0, its sheet offers unfreeze instead of freeze.
    co_await _load();
}

} // namespace wexa
