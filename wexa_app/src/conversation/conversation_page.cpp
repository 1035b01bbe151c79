/*
 * Runs the screen of one conversation: a watch on the local store feeds _onMessages(), which fills
 * the list model, while composer, bubble and bar signals start coroutines that call the chat
 * service. _limit is the number of rows being watched; scrolling near the top or revealing a
 * message widens it, from the store first and then from the server. _loadingOlder spans such a
 * load, and _olderRequested marks the store's part of it. _refreshOnScreen() decides whether the
 * conversation counts as active and its messages as read. Coroutines here that touch the page
 * after waiting check a QPointer to it first.
 */
#include "conversation_page.h"

#include "call/call_service.h"

#include "chat_dao.h"
#include "chat_info/chat_info_page.h"
#include "chat_service.h"
#include "conversation/action_sheet.h"
#include "conversation/bubble_media.h"
#include "conversation/composer.h"
#include "conversation/media_seam.h"
#include "conversation/message_delegate.h"
#include "conversation/message_list_model.h"
#include "conversation/message_list_view.h"
#include "conversation/unsent_bar.h"
#include "format.h"
#include "profile/friend_profile_page.h"
#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/navigator.h"
#include "ui/screen_route.h"
#include "ui/store_error.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QDebug>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

// Shown by the list when a delivery brings no rows.
const QString ConversationPage::kEmptyText = QStringLiteral("还没有消息，发一句试试");

namespace
{

// The buttons show no text, so the tooltip doubles as the accessible name. The fixed width of 36
// also goes into the side widths computed in _buildAppBar().
QToolButton *barButton(QWidget *parent, const char *key, const QIcon &icon, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(key));
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(36, 36);
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Returns an empty string when the user cancels the dialog.
QString defaultPick(QWidget *parent, attachment::Kind kind)
{
    const attachment::Rule &rule = attachment::ruleOf(kind);
    return QFileDialog::getOpenFileName(parent, QString(), QString(), rule.filter);
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references could dangle after the first suspension. A service that is already gone is skipped,
// and a failure goes to the log without disturbing the user.
QCoro::Task<void> markReadLogged(QPointer<ChatService> service, QString conversationId, qint64 seq)
{
    try {
        if (service)
            co_await service->markRead(conversationId, seq);
    } catch (const std::exception &e) {
        qInfo().noquote() << "mark read failed:" << e.what();
    }
}

// Same pattern as markReadLogged(): if the sync fails, the page goes on showing what the store
// holds.
QCoro::Task<void> syncLogged(QPointer<ChatService> service, QString conversationId)
{
    try {
        if (service)
            co_await service->syncConversation(conversationId);
    } catch (const std::exception &e) {
        qInfo().noquote() << "conversation sync failed:" << e.what();
    }
}
} // namespace

// Members initialise in the order the class declares them, whatever the order here. _service and
// _conversationId must come before _composer, whose _isGroup() argument reads both; _model and
// _media must come before _delegate, and _delegate before _list.
ConversationPage::ConversationPage(ChatService &service, QString conversationId, QString title,
                                   QWidget *parent)
    : QWidget(parent), _service(service), _conversationId(std::move(conversationId)),
      _title(std::move(title)), _model(new MessageListModel(this)),
      _media(new BubbleMedia(
          [this](const QString &mediaId, std::function<void(QString, QString)> done) {
              // The inner lambda captures nothing and gets its data as parameters, which are
              // copied into the coroutine frame. Captures would live in the temporary lambda
              // object and be gone once the coroutine resumes after a wait.
              runDetached(
                  [](QPointer<ChatService> service, QString id,
                     std::function<void(QString, QString)> done) -> QCoro::Task<void> {
                      QString path;
                      QString error;
                      try {
                          if (service)
                              path = co_await service->mediaFile(id);
                      } catch (const std::exception &e) {
                          // An exception with a blank message still needs a non-empty error,
                          // otherwise the check below would report it as "gone". That word is kept
                          // for an empty path without an exception, which includes a service that
                          // no longer exists.
                          error = QString::fromUtf8(e.what());
                          if (error.isEmpty())
                              error = QStringLiteral("error");
                      }
                      done(path,
                           path.isEmpty() && error.isEmpty() ? QStringLiteral("gone") : error);
                  }(&_service, mediaId, std::move(done)),
                  QStringLiteral("image load failed: "));
          },
          this)),
      _delegate(new MessageDelegate(*_model, *_media, this)),
      _list(new MessageListView(*_model, *_delegate, this)),
      _composer(new Composer(_isGroup(),
                             media_seam::makeHoldToTalk(this,
                                                        [this](const QString &path, qint64 ms) {
                                                            runDetached(sendVoiceNote(path, ms),
                                                                        QStringLiteral(
                                                                            "voice send failed: "));
                                                        }),
                             this))
{
    setObjectName(QStringLiteral("conversation-page"));
    setAttribute(Qt::WA_StyledBackground);
    theme::setRole(this, "page");
    setAcceptDrops(true);
    _picker = [this](attachment::Kind kind) { return defaultPick(this, kind); };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildAppBar());
    auto *line = new QFrame(this);
    line->setFixedHeight(1);
    theme::setRole(line, "divider");
    column->addWidget(line);
    column->addWidget(_list, 1);

    _typingBar = new QLabel(this);
    _typingBar->setObjectName(QStringLiteral("conversation-typing"));
    _typingBar->setContentsMargins(16, 4, 16, 4);
    theme::setRole(_typingBar, "secondary");
    _typingBar->hide();
    column->addWidget(_typingBar);
    column->addWidget(_buildReplyBar());
    _unsentBar = new UnsentBar(this);
    column->addWidget(_unsentBar);
    column->addWidget(_composer);

    connect(_composer, &Composer::sendRequested, this,
            [this] { runDetached(sendComposedText(), QStringLiteral("send text failed: ")); });
    connect(_composer, &Composer::textEdited, this, [this] {
        // An edit that leaves the field empty, or with nothing in it to begin with, sends no
        // typing notice.
        if (!_composer->text().isEmpty())
            _service.sendTyping(_conversationId);
    });
    connect(_composer, &Composer::mentionRequested, this,
            [this] { runDetached(pickMention(), QStringLiteral("mention failed: ")); });
    connect(_composer, &Composer::attachmentRequested, this, [this](attachment::Kind kind) {
        runDetached(attach(kind), QStringLiteral("attachment failed: "));
    });
    connect(_composer, &Composer::imagePasted, this, [this](const QImage &image) {
        runDetached(sendPastedImage(image), QStringLiteral("paste failed: "));
    });
    connect(_unsentBar, &UnsentBar::sendRequested, this,
            [this] { runDetached(sendKept(), QStringLiteral("send again failed: ")); });
    connect(_list, &MessageListView::menuRequested, this, [this](int row, const QPoint &) {
        runDetached(openMessageMenu(row), QStringLiteral("message menu failed: "));
    });
    connect(_list, &MessageListView::bodyTapped, this, [this](int row) {
        runDetached(tapBubble(row), QStringLiteral("open media failed: "));
    });
    connect(_list, &MessageListView::avatarTapped, this, [this](int row) {
        const db::Message &m = _model->messageAt(row);
        if (!_model->isMine(m))
            pushScreen(this, new FriendProfilePage(_service, m.senderId));
    });
    connect(_list, &MessageListView::nearTop, this, &ConversationPage::loadOlder);
    // update() has several overloads, so the one without arguments is picked by hand. The viewport
    // is the widget the rows are painted on; updating the list itself would not repaint them.
    connect(_media, &BubbleMedia::changed, _list->viewport(), qOverload<>(&QWidget::update));

    // Opening, in this order: the stored messages, send errors and a catch-up with the
    // server that nobody waits for. The conversation is the active one only while on screen.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &ConversationPage::_refreshOnScreen);
    _subscribe();
    _service.sendError().subscribe(this, [this](const std::optional<QString> &text) {
        if (!text)
            return;
        _service.clearSendError();
        showFailure(this, *text);
    });
    runDetached(syncLogged(&_service, _conversationId), QStringLiteral("sync failed: "));

    _service.typing().subscribe(this, [this](const auto &) { _refreshTyping(); });
    _service.presence().subscribe(this, [this](const auto &) { _refreshTitle(); });
    _service.peerRead().subscribe(this, [this](const QHash<QString, qint64> &marks) {
        _model->setPeerRead(marks.value(_conversationId, 0));
    });
    _service.profileRev().subscribe(this, [this](int) {
        _refreshContext();
        _refreshTitle();
    });
    // The values known now are applied directly, so the first picture does not depend on a later
    // change arriving.
    _model->setPeerRead(_service.peerRead().value().value(_conversationId, 0));
    _refreshContext();
    _refreshTitle();
    _refreshTyping();
    // The list takes no focus and the page hands its own to the text field, so typing goes to the
    // composer after a click on a message.
    _list->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(_composer->edit());
}

ConversationPage::~ConversationPage()
{
    // Releases the active conversation with the same owner pointer that _refreshOnScreen() used to
    // set it.
    _service.clearActiveConversation(this);
}

// Creates the title, presence and call widgets that _refreshTitle() writes to, so it has to run
// before the constructor's subscriptions and first refreshes.
QWidget *ConversationPage::_buildAppBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("conversation-app-bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(bar, "appBar");
    // The height of the list pane's header beside it, so the two bars line up.
    bar->setFixedHeight(theme::kAppBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);

    _back = barButton(bar, "conversation-back", IconLoader::icon(Icon::Back, theme::kAppBarText),
                      QStringLiteral("返回"));
    // Stays hidden until showEvent() finds out whether the page was pushed onto a navigator.
    _back->hide();
    connect(_back, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popPage(this);
    });

    auto *titles = new QWidget(bar);
    auto *titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(0);
    _titleLabel = new QLabel(titles);
    _titleLabel->setObjectName(QStringLiteral("conversation-title"));
    theme::setRole(_titleLabel, "appBarTitle");
    _titleLabel->setAlignment(Qt::AlignCenter);
    _presenceLabel = new QLabel(titles);
    _presenceLabel->setObjectName(QStringLiteral("conversation-presence"));
    _presenceLabel->setAlignment(Qt::AlignCenter);
    _presenceLabel->setStyleSheet(QStringLiteral("font-size: 11px; color: #888888;"));
    // The equal stretches above and below keep the title vertically centred when the presence line
    // is hidden.
    titleColumn->addStretch(1);
    titleColumn->addWidget(_titleLabel);
    titleColumn->addWidget(_presenceLabel);
    titleColumn->addStretch(1);

    const QColor iconColor = theme::kAppBarText;
    _voiceCall = barButton(bar, "conversation-call-voice", IconLoader::icon(Icon::Phone, iconColor),
                           QStringLiteral("语音通话"));
    _videoCall = barButton(bar, "conversation-call-video", IconLoader::icon(Icon::Video, iconColor),
                           QStringLiteral("视频通话"));
    _info = barButton(bar, "conversation-info", IconLoader::icon(Icon::More, iconColor),
                      QStringLiteral("聊天信息"));
    // The peer is looked up at the click, so membership loaded after the bar was built is used. A
    // group or an unknown conversation has no peer, and then, as without a call service, the click
    // does nothing.
    const auto call = [this](bool video) {
        const auto peer = _peerId();
        CallService *calls = CallService::instance();
        if (!peer || !calls)
            return;
        runDetached(calls->startCall(_conversationId, *peer, _peerName(), video),
                    QStringLiteral("start call failed: "));
    };
    connect(_voiceCall, &QToolButton::clicked, this, [call] { call(false); });
    connect(_videoCall, &QToolButton::clicked, this, [call] { call(true); });
    connect(_info, &QToolButton::clicked, this,
            [this] { pushScreen(this, new ChatInfoPage(_service, _conversationId, _title)); });

    // The title stays centred: both sides are equally wide.
    auto *left = new QWidget(bar);
    auto *leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->addWidget(_back);
    leftRow->addStretch(1);
    auto *right = new QWidget(bar);
    auto *rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(2);
    rightRow->addStretch(1);
    rightRow->addWidget(_voiceCall);
    rightRow->addWidget(_videoCall);
    rightRow->addWidget(_info);
    // Three 36 px buttons and two 2 px gaps make 112 px. The left side holds a single button but
    // gets the same width; a fourth button on the right would mean changing both lines.
    left->setFixedWidth(3 * 36 + 4);
    right->setFixedWidth(3 * 36 + 4);
    row->addWidget(left);
    row->addWidget(titles, 1);
    row->addWidget(right);
    return bar;
}

// Builds the bar hidden; setReplyTarget() fills, shows and hides it.
QWidget *ConversationPage::_buildReplyBar()
{
    _replyBar = new QWidget(this);
    _replyBar->setObjectName(QStringLiteral("conversation-reply-bar"));
    _replyBar->setAttribute(Qt::WA_StyledBackground);
    _replyBar->setStyleSheet(QStringLiteral(
        "QWidget#conversation-reply-bar { background: #E9E9E9; border-left: 3px solid #07C160; }"));
    auto *row = new QHBoxLayout(_replyBar);
    row->setContentsMargins(12, 4, 6, 4);
    _replyText = new QLabel(_replyBar);
    _replyText->setObjectName(QStringLiteral("conversation-reply-text"));
    _replyText->setStyleSheet(QStringLiteral("color: #555555; font-size: 13px;"));
    // Ignoring the label's preferred width keeps a long quoted message from widening the page; the
    // text is cut off and stays readable in the tooltip.
    _replyText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(_replyText, 1);
    auto *close = new QToolButton(_replyBar);
    close->setObjectName(QStringLiteral("conversation-reply-close"));
    close->setIcon(IconLoader::icon(Icon::Close, QColor(0x66, 0x66, 0x66)));
    close->setIconSize(QSize(16, 16));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("取消回复"));
    close->setAccessibleName(QStringLiteral("取消回复"));
    // Cancelling drops the reply target but leaves the typed text alone.
    connect(close, &QToolButton::clicked, this, [this] { setReplyTarget(std::nullopt); });
    row->addWidget(close);
    _replyBar->hide();
    return _replyBar;
}

void ConversationPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const Navigator *navigator = Navigator::of(this);
    // Checked on each show because the page can be placed in a navigator after it was constructed.
    _back->setVisible(navigator && navigator->isPushed(this));
    // Activation and minimising reach the window, not always its children.
    if (window() != _watchedWindow) {
        // When the page has moved to another window, the filter leaves the old one, so its
        // activation no longer triggers refreshes here.
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    _refreshOnScreen();
}

void ConversationPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _refreshOnScreen();
}

// The filter merely observes: it hands back the base class result, so the window still gets its
// events. Changes of the application state arrive through the connection made in the constructor.
bool ConversationPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate ||
         event->type() == QEvent::WindowStateChange))
        _refreshOnScreen();
    return QWidget::eventFilter(watched, event);
}

bool ConversationPage::_onScreen() const
{
    const QWidget *top = window();
    // isVisible() stays true for a page in a minimised window, so that is tested separately.
    return isVisible() && isActiveWindow() && !top->isMinimized() &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Can be called repeatedly without a change in between; _markRead() filters out marks that were
// already sent.
void ConversationPage::_refreshOnScreen()
{
    if (!_onScreen()) {
        _service.clearActiveConversation(this);
        return;
    }
    _service.setActiveConversation(this, _conversationId);
    // What arrived while away is read now.
    _markRead();
}

// Replaces the store watch with one that covers the current _limit, and is called again whenever
// that grows. The old watch goes first, otherwise two of them would feed _onMessages() lists of
// different lengths.
void ConversationPage::_subscribe()
{
    if (_watch)
        delete _watch.data();
    _watch = _service.dao()
                 .watchMessages(_conversationId, _limit)
                 .subscribe(this, [this](const QList<db::Message> &rows) { _onMessages(rows); });
}

// Handles each delivery from the store: the full list of watched rows, not just the changes. The
// position and newest row are noted before the model is replaced, then the view is moved, a
// pending load of older rows is carried on, and a pending reveal is tried last.
void ConversationPage::_onMessages(const QList<db::Message> &rows)
{
    const bool first = !_delivered;
    _delivered = true;
    // The client id is compared because msgId can still be missing on a message.
    const QString oldNewest =
        _model->rowCount() > 0 ? _model->messageAt(_model->rowCount() - 1).clientMsgId : QString();
    // Must be read while the old rows are in the model; restoreAnchor() uses it once the new ones
    // are in.
    const MessageListView::Anchor anchor = _list->anchor();
    _refreshContext();
    _model->setMessages(rows);
    _list->setEmptyText(rows.isEmpty() ? kEmptyText : QString());
    _markRead();

    // While a reveal is pending the jump to the bottom is held back, since _tryReveal() does its
    // own scrolling.
    const QString newest = rows.isEmpty() ? QString() : rows.last().clientMsgId;
    // A new newest message (or the first delivery) jumps to the bottom; older rows paged in
    // above, or a changed row, leave the view where it is.
    if ((first || newest != oldNewest) && _revealId.isEmpty())
        _jumpToNewest();
    else
        _list->restoreAnchor(anchor);

    // First delivery after loadOlder() widened the watch. With a limit of 100, 70 rows mean the
    // store has run out, so the server is asked and _loadingOlder stays set; 100 rows mean the
    // store filled the page and the load is finished.
    if (_olderRequested) {
        _olderRequested = false;
        if (rows.size() < _limit)
            runDetached(_loadOlderFromServer(), QStringLiteral("older history failed: "));
        else
            _loadingOlder = false;
    }
    // Comes after the flags are settled, because _tryReveal() gives up while _loadingOlder is set.
    // This is how a reveal walks back page by page.
    _tryReveal();
}

// Reports the highest seq among the loaded messages, skipping those without one. After 40 was
// reported, rows reaching 42 send 42; another delivery of the same rows sends nothing.
void ConversationPage::_markRead()
{
    if (!_onScreen())
        return;
    qint64 highest = 0;
    for (const db::Message &m : _model->messages()) {
        if (m.seq)
            highest = std::max(highest, *m.seq);
    }
    if (highest <= _readSeq)
        return;
    // Recorded before the request runs, so refreshes that arrive while it is under way do not send
    // the same mark again.
    _readSeq = highest;
    runDetached(markReadLogged(&_service, _conversationId, highest),
                QStringLiteral("mark read failed: "));
}

// The list is the timer's receiver, so the call is dropped if the list is destroyed first.
void ConversationPage::_jumpToNewest()
{
    // After the frame: the rows are laid out by then.
    QTimer::singleShot(0, _list, &MessageListView::scrollToNewest);
}

// A conversation the service does not know counts as not being a group.
bool ConversationPage::_isGroup() const
{
    const auto dto = _service.convDto(_conversationId);
    return dto && dto->type == QLatin1String("group");
}

// The peer is the first member who is not the signed-in user. The result is empty for groups, for
// unknown conversations and when no other member is listed.
std::optional<QString> ConversationPage::_peerId() const
{
    const auto dto = _service.convDto(_conversationId);
    if (!dto || dto->type == QLatin1String("group"))
        return std::nullopt;
    for (const MemberDto &member : dto->members) {
        if (member.userId != _service.session().userId)
            return member.userId;
    }
    return std::nullopt;
}

// Falls back in steps: the title given at construction without a peer, the member's display name
// when the member is known, and otherwise the name the service has for the id.
QString ConversationPage::_peerName() const
{
    const auto peer = _peerId();
    if (!peer)
        return _title;
    const auto member = _service.memberOf(_conversationId, *peer);
    return member ? member->displayName() : _service.memberName(*peer);
}

void ConversationPage::_refreshContext()
{
    MessageListModel::Context context;
    context.selfId = _service.session().userId;
    context.selfName = _service.session().displayName();
    context.group = _isGroup();
    context.peerId = _peerId();
    context.otherName = _peerName();
    _composer->setGroup(context.group);
    // The function in memberName cannot be compared, so its presence just tells that a context was
    // set before. With equal fields the method ends here, which spares the model a new context on
    // each delivery.
    const MessageListModel::Context &old = _model->context();
    if (old.memberName && old.selfId == context.selfId && old.selfName == context.selfName &&
        old.group == context.group && old.peerId == context.peerId &&
        old.otherName == context.otherName)
        return;
    // The model keeps this function, so it holds a guarded pointer: once the service is gone, the
    // plain user id serves as the name.
    QPointer<ChatService> service(&_service);
    context.memberName = [service](const QString &userId) {
        return service ? service->memberName(userId) : userId;
    };
    _model->setContext(std::move(context));
}

// A group shows its own name and a direct chat the peer's nickname; when those are empty or
// unknown, the title passed to the constructor stays.
void ConversationPage::_refreshTitle()
{
    const auto dto = _service.convDto(_conversationId);
    const auto peer = _peerId();
    QString title = _title;
    if (dto && dto->type == QLatin1String("group") && !dto->name.isEmpty()) {
        title = dto->name;
    } else if (peer) {
        const auto member = _service.memberOf(_conversationId, *peer);
        if (member && !member->nickname.isEmpty())
            title = member->nickname;
    }
    _titleLabel->setText(title);
    if (peer) {
        // A peer without a presence entry is shown as offline.
        const bool online = _service.presence().value().value(*peer, false);
        _presenceLabel->setText(online ? QStringLiteral("在线") : QStringLiteral("离线"));
        _presenceLabel->show();
    } else {
        _presenceLabel->clear();
        _presenceLabel->hide();
    }
    // An unknown conversation counts as direct here, so the call buttons are visible, but their
    // handler returns when there is no peer.
    const bool direct = !(dto && dto->type == QLatin1String("group"));
    _voiceCall->setVisible(direct);
    _videoCall->setVisible(direct);
}

QString ConversationPage::titleText() const
{
    return _titleLabel->text();
}

QString ConversationPage::presenceText() const
{
    // Asks whether the label would show within the page, so the answer is right even while the
    // page itself is hidden.
    return _presenceLabel->isVisibleTo(this) ? _presenceLabel->text() : QString();
}

// No state means nobody is typing. In groups the text starts with the name of the person typing.
void ConversationPage::_refreshTyping()
{
    const TypingStatePtr state = _service.typing().value().value(_conversationId);
    if (!state) {
        _typingBar->clear();
        _typingBar->hide();
        return;
    }
    QString text = QStringLiteral("正在输入…");
    if (_isGroup())
        text = _service.memberName(state->userId) + QLatin1Char(' ') + text;
    _typingBar->setText(text);
    _typingBar->show();
}

// Target, preview text and bar change together here; an empty target cancels the reply.
void ConversationPage::setReplyTarget(std::optional<db::Message> target)
{
    _replyTarget = std::move(target);
    if (!_replyTarget) {
        _replyText->clear();
        _replyBar->hide();
        return;
    }
    QString preview = previewOf(_replyTarget->type, _replyTarget->content);
    // Line breaks become spaces so that a message of several lines stays on one in the bar.
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString text = QStringLiteral("回复 ") + _service.memberName(_replyTarget->senderId) +
                         QStringLiteral("：") + preview;
    _replyText->setText(text);
    _replyText->setToolTip(text);
    _replyBar->show();
    _composer->edit()->setFocus();
}

// Takes text, mentions and reply target out of the page before waiting, so a second Enter finds an
// empty field and the next message can be typed meanwhile. The local copies are what a failure is
// undone from.
QCoro::Task<void> ConversationPage::sendComposedText()
{
    const QString draft = _composer->text();
    const QString text = draft.trimmed();
    if (text.isEmpty())
        co_return;
    const QStringList mentions = _mentions;
    const std::optional<db::Message> target = _replyTarget;
    _composer->clear();
    _mentions.clear();
    // Must be read before the target is reset on the next line. A target without a msgId gives an
    // empty reply id.
    const QString replyTo = _replyTarget ? _replyTarget->msgId.value_or(QString()) : QString();
    setReplyTarget(std::nullopt);
    QPointer<ConversationPage> self(this);
    try {
        co_await _service.sendText(_conversationId, text, mentions, replyTo);
    } catch (const std::exception &e) {
        // Only the store can fail here (send failures arrive through sendError), and then
        // nothing was stored: the draft comes back, ahead of anything typed since.
        if (!self)
            co_return;
        const QString typed = _composer->text();
        // The untrimmed draft is restored: draft "hi" with "there" typed since becomes two lines,
        // "hi" and "there".
        _composer->edit()->setPlainText(typed.isEmpty() ? draft
                                                        : draft + QLatin1Char('\n') + typed);
        _composer->edit()->moveCursor(QTextCursor::End);
        // Mentions picked during the wait are kept and duplicates left out: restoring a, b into b,
        // c gives b, c, a.
        for (const QString &id : mentions) {
            if (!_mentions.contains(id))
                _mentions.append(id);
        }
        // A reply target chosen during the wait wins over the old one.
        if (!_replyTarget && target)
            setReplyTarget(target);
        showFailure(this, storeSendFailureText(e).value_or(QStringLiteral("发送失败：") +
                                                           QString::fromUtf8(e.what())));
        co_return;
    }
    if (self)
        _jumpToNewest();
}

// Offers the other members in a sheet. _mentionOpen blocks a second sheet while the first is open;
// it is set after the early returns, so those cannot leave it stuck.
QCoro::Task<void> ConversationPage::pickMention()
{
    if (_mentionOpen)
        co_return;
    const auto dto = _service.convDto(_conversationId);
    if (!dto)
        co_return;
    // This copy survives the wait, and the entries are built in the same order, so the chosen
    // index still points at the right person even if the membership changes while the sheet is
    // open.
    QList<MemberDto> candidates;
    for (const MemberDto &member : dto->members) {
        if (member.userId != _service.session().userId)
            candidates.append(member);
    }
    if (candidates.isEmpty())
        co_return;
    QList<ActionSheet::Entry> entries;
    for (int i = 0; i < candidates.size(); ++i)
        entries.append(
            {_service.memberName(candidates[i].userId), QStringLiteral("mention-%1").arg(i)});
    QPointer<ConversationPage> self(this);
    _mentionOpen = true;
    const auto chosen = co_await ActionSheet::choose(
        this, QStringLiteral("conversation-mention-sheet"), QStringLiteral("提醒谁看"), entries);
    if (!self)
        co_return;
    _mentionOpen = false;
    if (!chosen)
        co_return;
    const MemberDto &member = candidates[*chosen];
    _composer->appendMention(_service.memberName(member.userId));
    // Picking the same person twice writes the name twice but keeps the id once.
    if (!_mentions.contains(member.userId))
        _mentions.append(member.userId);
}

// Starts one load of older rows; calls during a running load, before the first delivery or with an
// empty list are ignored. A model filled up to _limit suggests more rows in the store, while fewer
// mean the store is used up and the server is next.
void ConversationPage::loadOlder()
{
    if (_loadingOlder || !_delivered || _model->rowCount() == 0)
        return;
    _loadingOlder = true;
    if (_model->rowCount() >= _limit) {
        // The store may hold more: watch a longer stretch of it.
        _limit += kPageSize;
        // Set before subscribing, so it is in place however soon the first delivery comes.
        _olderRequested = true;
        _subscribe();
        return;
    }
    runDetached(_loadOlderFromServer(), QStringLiteral("older history failed: "));
}

// Expects the caller to have set _loadingOlder and clears it on each path where the page still
// exists.
QCoro::Task<void> ConversationPage::_loadOlderFromServer()
{
    QPointer<ConversationPage> self(this);
    std::optional<qint64> oldest;
    // The lowest seq held is the point to load back from; rows without one do not count. With none
    // at all, or at 1 and below, there is nothing to ask for.
    for (const db::Message &m : _model->messages()) {
        if (m.seq && (!oldest || *m.seq < *oldest))
            oldest = m.seq;
    }
    if (_serverExhausted || !oldest || *oldest <= 1) {
        _loadingOlder = false;
        co_return;
    }
    // Stays at -1 when the request throws. That keeps a failure, which may be tried again, apart
    // from 0, which marks the server's history as used up.
    int stored = -1;
    try {
        stored = co_await _service.loadOlderHistory(_conversationId, *oldest);
    } catch (const std::exception &e) {
        qInfo().noquote() << "older history failed:" << e.what();
    }
    if (!self)
        co_return;
    if (stored <= 0) {
        _serverExhausted = stored == 0;
        _loadingOlder = false;
        co_return;
    }
    // Makes room for the new rows: 80 rows and 50 stored raise a limit of 100 to 130, while 30
    // rows and 20 stored leave it at 100.
    _limit = std::max(_limit, int(_model->rowCount()) + stored);
    // The next delivery already contains the server's rows, so it must not be taken for a store
    // page and start another server request.
    _olderRequested = false;
    _loadingOlder = false;
    _subscribe();
}

// Takes a client id or a server message id and remembers it until the row turns up or the search
// ends; a new call replaces a pending one.
void ConversationPage::revealMessage(const QString &messageId)
{
    _revealId = messageId;
    _tryReveal();
}

// One step of the search, run by revealMessage() and after each delivery. It scrolls to the row,
// waits for a running load, gives up, or asks for older rows, whose delivery leads back here.
void ConversationPage::_tryReveal()
{
    if (_revealId.isEmpty() || !_delivered)
        return;
    int row = _model->rowOfClientId(_revealId);
    if (row < 0)
        row = _model->rowOfMessageId(_revealId);
    if (row >= 0) {
        // Forgotten before scrolling, so later deliveries can again follow the newest message.
        _revealId.clear();
        const QModelIndex index = _model->index(row);
        // Delayed until control returns to the event loop, as the rows may not be laid out yet.
        QTimer::singleShot(0, _list, [list = QPointer<MessageListView>(_list), index] {
            if (list && index.isValid())
                list->scrollTo(index, QAbstractItemView::PositionAtCenter);
        });
        return;
    }
    if (_loadingOlder)
        return;
    // Both conditions are needed: even with nothing left on the server, a model filled up to
    // _limit may have more rows behind it in the store.
    if (_serverExhausted && _model->rowCount() < _limit) {
        // Not in the history this client can reach.
        _revealId.clear();
        _jumpToNewest();
        return;
    }
    loadOlder();
}

} // namespace wexa
