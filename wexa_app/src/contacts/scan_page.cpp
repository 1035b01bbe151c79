/*
 * Offers the user's own friend code on one tab and, on the other, ways to find a person or join a
 * group by typed text, picture file or clipboard image. Both image routes meet in useImage(),
 * which decodes the code and sends it by prefix to confirmJoin() or search(). A successful
 * search() fills _found, which addFriend() and chat() depend on. _found, _searching and _joining
 * drive what is visible, and _refresh() must run after they change. The coroutines check a
 * QPointer before using the page after a service call or dialog.
 */
#include "scan_page.h"

#include "api_exception.h"
#include "chat_info/group_invite_dialog.h"
#include "chat_service.h"
#include "code_reader.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/qr_code.h"
#include "ui/screen_route.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// Written into the user's own QR code and stripped again in useImage(), so both places must use
// the same text. Number 10023 is encoded as "wexa:10023", and mid(5) returns "10023" for the
// search.
const QString kFriendCodePrefix = QStringLiteral("wexa:");
const QString kDefaultGreeting = QStringLiteral("我是 Wexa 用户");

// Returns a box whose layout is always a QVBoxLayout. Callers rely on that when they cast layout()
// back to add nested rows.
QWidget *card(QWidget *parent)
{
    auto *box = new QWidget(parent);
    // Has Qt paint the background of this plain QWidget through the style, so that a style sheet's
    // card look can show.
    box->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(box, "card");
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    return box;
}

// The scroll area takes ownership of the content and, being resizable, stretches it to the full
// width of the view.
QScrollArea *scrolling(QWidget *content)
{
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    return scroll;
}
} // namespace

ScanPage::ScanPage(ChatService &service, QWidget *parent)
    : QWidget(parent), _service(service), _tabs(new QTabBar()), _pages(new QStackedWidget())
{
    setObjectName(QStringLiteral("scan-page"));
    auto *scaffold = new BizScaffold(QStringLiteral("扫一扫"), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    auto *body = new QWidget();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _tabs->setObjectName(QStringLiteral("scan-tabs"));
    _tabs->addTab(QStringLiteral("我的二维码"));
    _tabs->addTab(QStringLiteral("扫一扫"));
    _tabs->setExpanding(true);
    _tabs->setDrawBase(false);
    // Both %1 markers are filled by the single arg() call, so the text and the underline of the
    // selected tab share one colour.
    _tabs->setStyleSheet(
        QStringLiteral(
            "QTabBar::tab { padding: 10px 0; background: white; border: none; color: #555; }"
            "QTabBar::tab:selected { color: %1; border-bottom: 2px solid %1; font-weight: bold; }")
            .arg(theme::kBrandGreen.name()));
    column->addWidget(_tabs);
    // The pages must be added in the same order as the tabs, since the tab index is passed
    // straight on as the page index: 0 is the own code, 1 is the scan tab.
    _pages->addWidget(scrolling(_myCodeTab()));
    _pages->addWidget(scrolling(_scanTab()));
    column->addWidget(_pages, 1);
    scaffold->setBody(body);

    connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    // The page opens on the scan tab and not on the first one.
    _tabs->setCurrentIndex(1);
    _pages->setCurrentIndex(1);
    // Focus given to the page goes to the account field. This line and _refresh() use widgets that
    // _scanTab() creates, so they must stay after that call.
    setFocusProxy(_account);
    _refresh();
}

QWidget *ScanPage::_myCodeTab()
{
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 24, 16, 16);
    column->setSpacing(12);
    // Read once while the tab is built; the QR code, the label and the copy button all use this
    // same value.
    const QString number = QString::number(_service.session().wexaNo);
    auto *box = card(content);
    box->setObjectName(QStringLiteral("scan-my-code"));
    auto *code = new QrCodeView(kFriendCodePrefix + number, 240, box);
    box->layout()->addWidget(code);
    box->layout()->setAlignment(code, Qt::AlignCenter);
    column->addWidget(box, 0, Qt::AlignHCenter);
    auto *numberLabel = new QLabel(QStringLiteral("Wexa号 ") + number, content);
    theme::setRole(numberLabel, "title");
    numberLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(numberLabel, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(QStringLiteral("扫码或输入 Wexa号/手机号加我为好友"), content);
    theme::setRole(hint, "secondary");
    column->addWidget(hint, 0, Qt::AlignHCenter);
    auto *copy = new QPushButton(QStringLiteral("复制 Wexa号"), content);
    copy->setObjectName(QStringLiteral("scan-copy"));
    connect(copy, &QPushButton::clicked, this, [this, number] {
        QGuiApplication::clipboard()->setText(number);
        toast(this, QStringLiteral("Wexa号已复制"));
    });
    column->addWidget(copy, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return content;
}

// Builds the scan tab and sets the member widgets that _refresh(), search(), confirmJoin() and
// useImage() use later. The result card is created here too but stays hidden until a search finds
// someone.
QWidget *ScanPage::_scanTab()
{
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *panel = new QLabel(
        QStringLiteral("电脑端暂不支持相机扫码；可直接在下方输入 Wexa号、手机号或群邀请码。"
                       "手机端扫一扫可识别好友码与群邀请码。"),
        content);
    panel->setWordWrap(true);
    panel->setStyleSheet(QStringLiteral("background: #f7f7f7; border-radius: 8px; padding: 12px;"
                                        "color: %1;")
                             .arg(theme::kSecondaryText.name()));
    column->addWidget(panel);

    // Beyond a camera: a picture or a screenshot that holds a code.
    auto *images = new QHBoxLayout();
    auto *open = new QPushButton(QStringLiteral("从图片识别"), content);
    open->setObjectName(QStringLiteral("scan-open-image"));
    open->setToolTip(QStringLiteral("选择含有好友码或群二维码的图片"));
    auto *paste = new QPushButton(QStringLiteral("粘贴截图识别"), content);
    paste->setObjectName(QStringLiteral("scan-paste-image"));
    paste->setToolTip(QStringLiteral("识别剪贴板中的截图（Ctrl+V）"));
    images->addWidget(open);
    images->addWidget(paste);
    images->addStretch(1);
    column->addLayout(images);
    connect(open, &QPushButton::clicked, this, &ScanPage::_openImage);
    connect(paste, &QPushButton::clicked, this, &ScanPage::_pasteImage);

    auto *searchRow = new QHBoxLayout();
    _account = new QLineEdit(content);
    _account->setObjectName(QStringLiteral("scan-account"));
    _account->setPlaceholderText(QStringLiteral("输入 Wexa号或完整手机号"));
    _account->setAccessibleName(QStringLiteral("输入 Wexa号或完整手机号"));
    // This is a hint for input methods and no filter: a hardware keyboard can still enter other
    // characters, and search() passes on whatever trimmed text it finds.
    _account->setInputMethodHints(Qt::ImhDigitsOnly);
    _account->setMinimumHeight(38);
    _searchButton = new QToolButton(content);
    _searchButton->setObjectName(QStringLiteral("scan-search"));
    _searchButton->setIcon(IconLoader::icon(Icon::Search, theme::kAppBarText));
    _searchButton->setToolTip(QStringLiteral("搜索"));
    _searchButton->setAccessibleName(QStringLiteral("搜索"));
    _searchButton->setFixedSize(38, 38);
    _spinner = new Spinner(18, theme::kBrandGreen, content);
    searchRow->addWidget(_account, 1);
    searchRow->addWidget(_searchButton);
    searchRow->addWidget(_spinner);
    column->addLayout(searchRow);
    // The button and the Enter key share one handler, so both start the same search.
    const auto runSearch = [this] {
        runDetached(search(), QStringLiteral("scan search failed: "));
    };
    connect(_searchButton, &QToolButton::clicked, this, runSearch);
    connect(_account, &QLineEdit::returnPressed, this, runSearch);

    _result = card(content);
    _result->setObjectName(QStringLiteral("scan-result"));
    auto *who = new QHBoxLayout();
    _resultAvatar = new QLabel(_result);
    _resultAvatar->setFixedSize(44, 44);
    _resultAvatar->setAlignment(Qt::AlignCenter);
    _resultAvatar->setStyleSheet(QStringLiteral("background: #d5f5e3; color: %1; "
                                                "border-radius: 22px; font-weight: bold;")
                                     .arg(theme::kBrandGreen.name()));
    auto *texts = new QVBoxLayout();
    _resultNumber = new QLabel(_result);
    theme::setRole(_resultNumber, "title");
    _resultAccount = new QLabel(_result);
    theme::setRole(_resultAccount, "secondary");
    texts->addWidget(_resultNumber);
    texts->addWidget(_resultAccount);
    who->addWidget(_resultAvatar);
    who->addLayout(texts, 1);
    auto *add = new QPushButton(QStringLiteral("加好友"), _result);
    add->setObjectName(QStringLiteral("scan-add"));
    auto *chatButton = new QPushButton(QStringLiteral("发消息"), _result);
    chatButton->setObjectName(QStringLiteral("scan-chat"));
    theme::setRole(chatButton, "primary");
    who->addWidget(add);
    who->addWidget(chatButton);
    // layout() returns a plain QLayout, which has no addLayout(). The cast holds because card()
    // installs a QVBoxLayout.
    qobject_cast<QVBoxLayout *>(_result->layout())->addLayout(who);
    column->addWidget(_result);
    connect(add, &QPushButton::clicked, this,
            [this] { runDetached(addFriend(), QStringLiteral("scan add friend failed: ")); });
    connect(chatButton, &QPushButton::clicked, this,
            [this] { runDetached(chat(), QStringLiteral("scan chat failed: ")); });

    auto *invite = card(content);
    auto *inviteTitle = new QLabel(QStringLiteral("群邀请码"), invite);
    theme::setRole(inviteTitle, "title");
    auto *inviteHint = new QLabel(
        QStringLiteral("在群成员页点“群二维码”获取邀请码，粘贴到这里可加入群聊。"), invite);
    inviteHint->setWordWrap(true);
    theme::setRole(inviteHint, "secondary");
    auto *joinRow = new QHBoxLayout();
    _invite = new QLineEdit(invite);
    _invite->setObjectName(QStringLiteral("scan-invite"));
    _invite->setPlaceholderText(QStringLiteral("粘贴群邀请码"));
    _invite->setAccessibleName(QStringLiteral("群邀请码"));
    _join = new QPushButton(QStringLiteral("加入"), invite);
    _join->setObjectName(QStringLiteral("scan-join"));
    theme::setRole(_join, "primary");
    joinRow->addWidget(_invite, 1);
    joinRow->addWidget(_join);
    invite->layout()->addWidget(inviteTitle);
    invite->layout()->addWidget(inviteHint);
    qobject_cast<QVBoxLayout *>(invite->layout())->addLayout(joinRow);
    column->addWidget(invite);
    // The field is read at the moment of the click or Enter, and confirmJoin() receives its own
    // copy of the text.
    const auto runJoin = [this] {
        runDetached(confirmJoin(_invite->text()), QStringLiteral("join group failed: "));
    };
    connect(_join, &QPushButton::clicked, this, runJoin);
    connect(_invite, &QLineEdit::returnPressed, this, runJoin);
    column->addStretch(1);
    return content;
}

// Brings the widgets in line with _searching, _joining and _found. The search button and the
// spinner swap places, so one of the two is visible at a time. For number 10023 the avatar shows
// "1" and the title "Wexa号 10023"; the account line is masked, and hidden altogether when the
// account is empty.
void ScanPage::_refresh()
{
    _searchButton->setVisible(!_searching);
    _spinner->setVisible(_searching);
    _join->setText(_joining ? QStringLiteral("加入中…") : QStringLiteral("加入"));
    _join->setEnabled(!_joining);
    _result->setVisible(_found.has_value());
    if (_found) {
        const QString number = QString::number(_found->wexaNo);
        _resultAvatar->setText(number.left(1));
        _resultNumber->setText(QStringLiteral("Wexa号 ") + number);
        _resultAccount->setText(_found->account.isEmpty() ? QString() : maskPhone(_found->account));
        _resultAccount->setVisible(!_found->account.isEmpty());
    }
}

QCoro::Task<void> ScanPage::search()
{
    QPointer<ScanPage> self(this);
    const QString text = _account->text().trimmed();
    if (text.isEmpty()) {
        toast(this, QStringLiteral("请输入 Wexa号或完整手机号"));
        co_return;
    }
    _searching = true;
    // Dropping the last hit before the wait hides its card, so its buttons cannot act on a person
    // from an earlier search. After a failure _found simply stays empty.
    _found.reset();
    _refresh();
    try {
        UserInfo user = co_await _service.searchUser(text);
        if (self)
            _found = std::move(user);
    } catch (const ApiException &e) {
        if (self)
            toast(this, e.code == 10005 ? QStringLiteral("未找到该账号（手机号需对方允许被搜索）")
                                        : apiError(e));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
    // Success and caught failures both come through here, so the spinner is cleared either way
    // unless the page itself is gone.
    if (!self)
        co_return;
    _searching = false;
    _refresh();
}

QCoro::Task<void> ScanPage::addFriend()
{
    if (!_found)
        co_return;
    QPointer<ScanPage> self(this);
    // Copied before the prompt opens, because a new search can reset _found while the user is
    // still typing.
    const qint64 number = _found->wexaNo;
    PromptOptions options;
    options.initial = kDefaultGreeting;
    const auto greeting = co_await promptText(this, QStringLiteral("添加好友"),
                                              QStringLiteral("验证消息（选填）"), options);
    // No value means the prompt was dismissed and nothing is sent. That differs from a value
    // holding an empty string, which goes on to the request below.
    if (!self || !greeting)
        co_return;
    try {
        // Sent as typed, an empty greeting included.
        co_await _service.rest().sendFriendRequest(_service.session().accessToken, number,
                                                   *greeting);
        if (self)
            toast(this, QStringLiteral("好友申请已发送"));
    } catch (const ApiException &e) {
        // Code 20007 gets its own wording here; other codes go through apiError().
        if (self)
            toast(this, e.code == 20007 ? QStringLiteral("你们已经是好友了") : apiError(e));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Opens a direct chat with the person found by the last search and does nothing when there is
// none. The number is copied first, since _found may change during the wait, and it also serves as
// the chat title.
QCoro::Task<void> ScanPage::chat()
{
    if (!_found)
        co_return;
    QPointer<ScanPage> self(this);
    const qint64 number = _found->wexaNo;
    try {
        // Through the service, so that the conversation is stored before its screen opens.
        const QString id = co_await _service.startDirect(number);
        if (self)
            openConversation(this, id, QStringLiteral("Wexa号 %1").arg(number));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Accepts a bare invite code as well as the full text of a group QR code. Trimming happens before
// and after the prefix is removed: with spaces around the text and after the prefix, a code "ABC"
// still comes out as "ABC". Input that holds nothing but the prefix ends up empty and is turned
// down like an empty field.
QCoro::Task<void> ScanPage::confirmJoin(QString text)
{
    QPointer<ScanPage> self(this);
    QString code = text.trimmed();
    if (code.startsWith(kGroupCodePrefix))
        code = code.mid(kGroupCodePrefix.size()).trimmed();
    if (code.isEmpty()) {
        toast(this, QStringLiteral("请输入群邀请码"));
        co_return;
    }
    const bool yes = co_await confirmAction(this, QStringLiteral("加入群聊"),
                                            QStringLiteral("邀请码：") + code +
                                                QStringLiteral("\n确认加入该群聊吗？"),
                                            QStringLiteral("加入"));
    if (!self || !yes)
        co_return;
    // Set once the user has agreed, so the early returns above have no state to undo. From here on
    // the button is disabled until the flag is cleared at the end.
    _joining = true;
    _refresh();
    try {
        const QString id = co_await _service.joinGroup(code);
        if (self) {
            toast(this, QStringLiteral("已加入群聊"));
            // joinGroup() gives back an id and no name, so the chat opens under a general title.
            openConversation(this, id, QStringLiteral("群聊"));
        }
    } catch (const ApiException &e) {
        if (self)
            toast(this, e.code == 20012 ? QStringLiteral("邀请码无效或已失效") : apiError(e));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
    if (!self)
        co_return;
    _joining = false;
    _refresh();
}

// Handles an image from a file or the clipboard. A null image and a picture without a readable
// code both yield no text from readQrCode() and get the same message.
QCoro::Task<void> ScanPage::useImage(QImage image)
{
    const auto text = readQrCode(image);
    if (!text) {
        toast(this, QStringLiteral("图片中没有识别到二维码"));
        co_return;
    }
    // The fields filled below are on the scan tab, so it is brought to the front first.
    _tabs->setCurrentIndex(1);
    // Group codes are tested first, so a text matching both prefixes would count as a group code.
    // The field receives the full text, prefix included, because confirmJoin() strips it.
    if (text->startsWith(kGroupCodePrefix)) {
        _invite->setText(*text);
        co_await confirmJoin(*text);
    } else if (text->startsWith(kFriendCodePrefix)) {
        // search() takes no argument and reads the account field, so the number has to be written
        // there before the call.
        _account->setText(text->mid(kFriendCodePrefix.size()).trimmed());
        co_await search();
    } else {
        toast(this, QStringLiteral("不是 Wexa 好友码或群二维码"));
    }
}

void ScanPage::_pasteImage()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage()) {
        toast(this, QStringLiteral("剪贴板中没有图片"));
        return;
    }
    // If the clipboard data cannot be turned into a QImage, the cast gives a null image, which
    // useImage() reports as holding no code.
    runDetached(useImage(qvariant_cast<QImage>(data->imageData())),
                QStringLiteral("scan image failed: "));
}

// The dialog is opened without blocking: open() returns at once and the chosen file arrives
// through fileSelected. It deletes itself on closing, and cancelling has no further effect.
void ScanPage::_openImage()
{
    QPointer<ScanPage> self(this);
    auto *dialog = new QFileDialog(window(), QStringLiteral("选择图片"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &file) {
        QImageReader reader(file);
        // Applies the orientation stored in the file, so a photo taken with a turned camera is
        // decoded the way it is meant to be seen.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            toast(this, QStringLiteral("无法打开图片：") + reader.errorString());
            return;
        }
        runDetached(useImage(image), QStringLiteral("scan image failed: "));
    });
    dialog->open();
}

void ScanPage::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+V outside the text fields reads a pasted screenshot.
    if (event->matches(QKeySequence::Paste)) {
        // Returning without the base call leaves the event accepted, so the key press does not
        // travel on to the parent widget.
        _pasteImage();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace wexa
