#pragma once

#include "biz/biz_api.h"
#include "observable.h"
#include "rest_client.h"
#include "rest_records.h"
#include "session.h"
#include "ws_client.h"
#include "ws_state.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace wexa
{
namespace db
{
class AppDatabase;
class ChatDao;
struct Conversation;
struct ArrivedMessage;
struct ServerConversation;
enum class Arrival;
} // namespace db

// Who is typing in a conversation; compared by identity so that an expiry timer removes only
// the indication it was started for.
struct TypingState {
    QString userId;
};
using TypingStatePtr = std::shared_ptr<const TypingState>;

// The one object of a signed-in user: owns the session's REST and channel clients, keeps the
// local store in step with the server, sends messages and offers every operation the screens
// call. Lives on the GUI thread; a new sign-in makes a new service, a service is never reused.
//
// Files: chat_service.cpp (lifecycle, tokens, preferences), chat_service_send.cpp (outgoing
// messages, media), chat_service_sync.cpp (conversation list, history, channel events),
// chat_service_social.cpp (contacts, groups, profile, cache lookups).
class ChatService : public QObject
{
    Q_OBJECT
public:
    struct Options {
        // The channel's clocks; tests shorten the back-off.
        WsTiming wsTiming = WsTiming::standard();
        // Where "media_cache" lives; empty: the per-user application support directory.
        QString dataDir;
        // Shows a desktop notification (title, body); empty: LocalNotifications.
        std::function<void(const QString &, const QString &)> notifier;
    };

    // Builds and starts a service; returns once the start has finished (preferences loaded,
    // handlers subscribed, channel connecting). The server's conversation list merges in the
    // background meanwhile, so the stored list shows at once; `listRefreshed` waits for it.
    // The database must outlive the service.
    static QCoro::Task<std::unique_ptr<ChatService>> open(db::AppDatabase &database,
                                                          AuthSession session);
    static QCoro::Task<std::unique_ptr<ChatService>> open(db::AppDatabase &database,
                                                          AuthSession session, Options options);
    ~ChatService() override;

    const AuthSession &session() const { return _session; }
    db::ChatDao &dao();
    RestClient &rest() { return *_rest; }
    WsClient &ws() { return *_ws; }
    // The business endpoints' client on this session's REST client, made on first use.
    BizApi &biz();

    // ---- Observable values ----
    const Observable<WsState> &wsState() const { return _wsState; }
    const Observable<QHash<QString, bool>> &presence() const { return _presence; }
    const Observable<QHash<QString, qint64>> &peerRead() const { return _peerRead; }
    const Observable<QHash<QString, TypingStatePtr>> &typing() const { return _typing; }
    const Observable<QStringList> &pinned() const { return _pinned; }
    const Observable<QStringList> &muted() const { return _muted; }
    const Observable<int> &profileRev() const { return _profileRev; }
    const Observable<std::optional<QString>> &sendError() const { return _sendError; }
    // The screen that showed a send error sets it back to none.
    void clearSendError() { _sendError.set(std::nullopt); }
    const Observable<bool> &authLost() const { return _authLost; }

    // The conversation on screen (its messages are read, no notification shows): set by the
    // screen showing it and cleared only by that same screen, so a screen closing late does
    // not clear the one that replaced it.
    std::optional<QString> activeConversationId() const { return _activeConversation; }
    void setActiveConversation(const QObject *screen, const QString &conversationId);
    void clearActiveConversation(const QObject *screen);

    // ---- Session lifecycle ----
    QCoro::Task<void> ensureFreshToken();
    QCoro::Task<void> refreshSelf();
    QCoro::Task<void> setPinned(QString conversationId, bool on);
    QCoro::Task<void> setMuted(QString conversationId, bool on);
    QString mediaUrl(const QString &mediaId) const;
    QMap<QString, QString> mediaHeaders() const;
    QCoro::Task<void> logout();
    QCoro::Task<void> dispose();
    void sendCallSignal(const QString &type, const Json &payload);

    // ---- Outgoing messages ----
    QCoro::Task<void> sendText(QString conversationId, QString text, QStringList mentions = {},
                               QString replyTo = {});
    QCoro::Task<void> sendImage(QString conversationId, QString file, QString contentType);
    QCoro::Task<void> sendVoice(QString conversationId, QString file, qint64 durationMs);
    QCoro::Task<void> sendVideo(QString conversationId, QString file, QString contentType);
    QCoro::Task<void> sendFile(QString conversationId, QString file,
                               std::optional<QString> name = std::nullopt);
    QCoro::Task<void> sendSystemText(QString conversationId, QString text);
    // The common path: stores the message pending, then sends it. Returns its client message
    // id; send failures leave it pending or failed and do not reach the caller.
    QCoro::Task<QString> sendMessageContent(QString conversationId, int type, QString content,
                                            QString preview, QStringList mentions = {},
                                            QString replyTo = {});
    QCoro::Task<void> recallMessage(QString conversationId, QString msgId);
    void sendTyping(const QString &conversationId);
    QCoro::Task<void> reportMessage(QString conversationId, QString msgId, QString reason);
    // The local file of a media id, downloaded into the cache when missing or empty; named
    // by the id, plus "." and suffix when one is given (so the system can choose a program).
    // Ids that are not plain file names and suffixes other than ASCII letters and digits are
    // refused with std::invalid_argument.
    QCoro::Task<QString> mediaFile(QString mediaId, QString suffix = {});
    QCoro::Task<QString> uploadImage(QString file);
    QString mediaCacheDir() const;

    // ---- Incoming events and synchronisation ----
    QCoro::Task<void> refreshConversations();
    // Waits for the list refresh running now, if any (open starts one); never fails.
    QCoro::Task<void> listRefreshed();
    QCoro::Task<void> syncConversation(QString conversationId);
    QCoro::Task<void> markRead(QString conversationId, qint64 seq);
    // Fetches the server's page of history just below beforeSeq and stores it; never below
    // the conversation's sync mark (history up to it is stored, or was cleared on purpose).
    // Returns how many messages were stored.
    QCoro::Task<int> loadOlderHistory(QString conversationId, qint64 beforeSeq);
    // Unread count shown by the conversation list.
    int unreadOf(const db::Conversation &row) const;

    // ---- Contacts, groups and profile ----
    QCoro::Task<QList<FriendDto>> loadFriends();
    QCoro::Task<void> sendFriendRequest(qint64 wexaNo, QString greeting);
    QCoro::Task<QList<FriendRequestDto>> loadFriendRequests();
    QCoro::Task<void> respondFriendRequest(QString requestId, bool accept);
    QCoro::Task<void> setFriendRemark(QString userId, QString remark);
    QCoro::Task<void> removeFriend(QString userId);
    QCoro::Task<QList<BlockItemDto>> loadBlocks();
    QCoro::Task<void> blockUser(QString userId);
    QCoro::Task<void> unblockUser(QString userId);
    QCoro::Task<bool> loadPhoneSearchable();
    QCoro::Task<void> setPhoneSearchable(bool on);
    QCoro::Task<UserInfo> searchUser(QString text);
    QCoro::Task<QString> createGroupInvite(QString conversationId);
    QCoro::Task<void> changePassword(QString oldPassword, QString newPassword);

    QCoro::Task<QString> startDirect(qint64 wexaNo);
    // The direct conversation with the user of that id, created when missing.
    QCoro::Task<QString> startDirectWith(QString userId);
    QCoro::Task<QString> joinGroup(QString token);
    QCoro::Task<QString> createGroup(QString name, QStringList memberIds);
    QCoro::Task<void> renameGroup(QString conversationId, QString name);
    QCoro::Task<void> setGroupAnnouncement(QString conversationId, QString text);
    QCoro::Task<void> updateGroupMembers(QString conversationId, QStringList add = {},
                                         QStringList remove = {});
    QCoro::Task<void> leaveGroup(QString conversationId);
    QCoro::Task<void> dissolveGroup(QString conversationId);
    QCoro::Task<void> clearHistory(QString conversationId);

    std::optional<ConversationDto> convDto(const QString &conversationId) const;
    QList<MemberDto> membersOf(const QString &conversationId) const;
    std::optional<MemberDto> memberOf(const QString &conversationId, const QString &userId) const;
    std::optional<MemberDto> userById(const QString &userId) const;
    QString memberName(const QString &userId) const;
    QList<ConversationDto> commonGroups(const QString &userId) const;

    QCoro::Task<void> updateNickname(QString nickname);
    // The user's Wexa number changed on the server (a number was bought): the session, the
    // stored meta value and every screen watching profileRev follow.
    QCoro::Task<void> setWexaNo(qint64 wexaNo);
    QCoro::Task<void> updateAvatar(QString file);
    QCoro::Task<void> clearAvatar();

Q_SIGNALS:
    // Passed through from the channel unchanged.
    void callEvents(const nlohmann::ordered_json &event);
    void updatePushes(const nlohmann::ordered_json &update);
    // A pushed message was stored (or confirmed); for clients that print events as they come.
    void messageArrived(const wexa::MessageDto &message);
    // A recall of another device or member was applied.
    void messageRecalled(const QString &conversationId, const QString &msgId);
    // A list refresh merged the server's list (member names in the cache may be new).
    void conversationsRefreshed();

private:
    ChatService(db::AppDatabase &database, AuthSession session, Options options);

    // Lifecycle (chat_service.cpp).
    QCoro::Task<void> _saveSessionMeta();
    QCoro::Task<void> _start();
    QCoro::Task<void> _loadPrefs();
    QCoro::Task<QStringList> _readIdSet(QString key);
    QCoro::Task<void> _setIdSet(Observable<QStringList> &set, const char *key, QString id, bool on);
    QCoro::Task<std::optional<QString>> _refreshToken();
    QCoro::Task<std::optional<QString>> _doRefreshToken();
    QCoro::Task<QString> _freshAccessForWs();
    // The callbacks held by the clients: static so that no lambda object has to outlive a
    // wait, and checked through the QPointer.
    static QCoro::Task<std::optional<QString>> _refreshVia(QPointer<ChatService> service);
    static QCoro::Task<QString> _wsTokenVia(QPointer<ChatService> service);
    void _onState(WsState state);
    void _onKicked();
    QCoro::Task<void> _checkSession();
    // The store was rebuilt under the running session: the session is written again from
    // memory and the conversations and their history come back from the server.
    QCoro::Task<void> _afterStoreRebuilt();
    void _cancelSubscriptions();

    // Sending (chat_service_send.cpp).
    QCoro::Task<void> _sendPending(QString clientMsgId, QString conversationId, int type,
                                   QString content, QString preview, QString replyTo,
                                   QString mentions);
    QCoro::Task<void> _resendPending(QString conversationId);
    QCoro::Task<Json> _upload(QString file, QString kind, QString contentType, qint64 durationMs);

    // Synchronisation (chat_service_sync.cpp).
    QCoro::Task<void> _doRefreshConversations();
    // Caches the conversation and builds its stored description.
    db::ServerConversation _describeConversation(const ConversationDto &dto);
    QCoro::Task<void> _upsertConversation(ConversationDto dto);
    // One history sync per conversation at a time; a sync asked for while one runs makes it
    // run once more, and the caller waits for that.
    QCoro::Task<void> _syncConversation(QString conversationId);
    QCoro::Task<void> _syncOnce(QString conversationId);
    // Starts the initial list refresh in the background; logs its failure.
    void _startListRefresh();
    // Queues a sync of a conversation whose history has a hole; a few run at a time, urgent
    // ones (a push or an acknowledgement above the mark) before the list's catch-up.
    void _fillGap(const QString &conversationId, bool urgent = true);
    QCoro::Task<void> _catchUpWorker();
    // Drops the queued catch-up (a disconnect or the end of the service); running syncs end
    // on their own.
    void _stopCatchUp();
    void _finishSyncFlights();
    db::ArrivedMessage _arrivalOf(const MessageDto &dto) const;
    // Pushes queue up while earlier ones are stored; each turn stores what queued, one job
    // per conversation, then notifies in arrival order.
    QCoro::Task<void> _drainPushes();
    QCoro::Task<void> _applyPushes(QString conversationId, QList<MessageDto> pushes);
    QCoro::Task<void> _afterReady();
    QCoro::Task<void> _applyRecall(QString conversationId, QString msgId);
    void _onPush(const im::v1::MsgPush &push);
    void _onRead(const im::v1::MsgRead &read);
    void _onRecall(const im::v1::MsgRecall &recall);
    void _onTyping(const im::v1::Typing &typing);
    void _onPresence(const im::v1::Presence &presence);
    void _notifyNewMessage(const std::optional<db::Conversation> &row, const MessageDto &dto);
    void _raisePeerRead(const QString &conversationId, qint64 seq);

    // Social (chat_service_social.cpp).
    QCoro::Task<QString> _merge(ConversationDto dto);
    QCoro::Task<void> _dropConversation(QString conversationId);
    void _cacheConversation(const ConversationDto &dto);
    void _uncacheConversation(const QString &conversationId);

    // Runs a task to its end without a waiter; logs what it throws with `what`.
    void _detach(QCoro::Task<void> task, const char *what);

    db::AppDatabase &_database;
    AuthSession _session;
    Options _options;
    std::unique_ptr<RestClient> _rest;
    std::unique_ptr<WsClient> _ws;
    std::unique_ptr<BizApi> _biz;
    bool _disposed = false;

    Observable<WsState> _wsState{WsState::idle};
    Observable<QHash<QString, bool>> _presence;
    Observable<QHash<QString, qint64>> _peerRead;
    std::optional<QString> _activeConversation;
    const QObject *_activeScreen = nullptr; // only compared, never followed
    Observable<QHash<QString, TypingStatePtr>> _typing;
    Observable<QStringList> _pinned;
    Observable<QStringList> _muted;
    Observable<int> _profileRev{0};
    Observable<std::optional<QString>> _sendError;
    Observable<bool> _authLost{false};

    // Conversations in the order they were first cached, for the lookups.
    QHash<QString, ConversationDto> _convCache;
    QStringList _convOrder;
    QHash<QString, qint64> _typingSentAt;
    QHash<QString, QTimer *> _typingTimers;
    bool _refreshingConversations = false;
    bool _refreshAgain = false;
    QList<MessageDto> _pushQueue;
    bool _drainingPushes = false;
    // Conversations merged while a list refresh runs: a list fetched before they existed
    // must not delete them.
    QSet<QString> _mergedDuringRefresh;
    // Conversations waiting for their catch-up sync, in order, and how many workers run.
    std::deque<QString> _catchUpQueue;
    QSet<QString> _catchUpQueued;
    int _catchUpWorkers = 0;

    struct RefreshFlight;
    std::shared_ptr<RefreshFlight> _refreshFlight;
    struct SyncFlight;
    QHash<QString, std::shared_ptr<SyncFlight>> _syncFlights;
    // The list refresh running now; finished (with failed set when it threw) when it ends.
    std::shared_ptr<SyncFlight> _listRun;
    std::vector<QMetaObject::Connection> _subscriptions;
};

} // namespace wexa
