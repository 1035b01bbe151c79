#pragma once

#include "conversation/attachment_rules.h"
#include "tables.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace wexa
{

class BubbleMedia;
class ChatService;
class Composer;
class MessageDelegate;
class MessageListModel;
class MessageListView;
class UnsentBar;
struct KeptSend;

namespace db
{
class WatchHandle;
}

// One conversation: its stored messages kept in step with the store (newest at the bottom,
// older ones paged in from the store and then the server when scrolled to the top), read
// marks, the title with the peer's presence, who is typing, the reply bar and the composer
// with text, mentions, voice notes and attachments (picked, dropped or pasted).
// Keys: "conversation-page", "conversation-title", "conversation-presence",
// "conversation-back", "conversation-call-voice", "conversation-call-video",
// "conversation-info", "conversation-typing", "conversation-reply-bar",
// "conversation-reply-text", "conversation-reply-close"; the composer's and sheets' keys.
class ConversationPage : public QWidget
{
    Q_OBJECT
public:
    // How many more messages one step into older history shows.
    static constexpr int kPageSize = 200;
    static const QString kEmptyText;

    // The file the user picked for an attachment kind; "" when the picker was cancelled.
    // A failure is thrown.
    using FilePicker = std::function<QString(attachment::Kind kind)>;

    ConversationPage(ChatService &service, QString conversationId, QString title,
                     QWidget *parent = nullptr);
    ~ConversationPage() override;

    QString conversationId() const { return _conversationId; }
    MessageListModel *model() const { return _model; }
    MessageListView *listView() const { return _list; }
    Composer *composer() const { return _composer; }
    BubbleMedia *media() const { return _media; }
    UnsentBar *unsentBar() const { return _unsentBar; }
    QString titleText() const;
    QString presenceText() const;
    std::optional<db::Message> replyTarget() const { return _replyTarget; }
    QStringList mentionSet() const { return _mentions; }
    qint64 reportedReadSeq() const { return _readSeq; }
    // How many of the newest stored messages the screen watches.
    int watchedLimit() const { return _limit; }
    bool isLoadingOlder() const { return _loadingOlder; }
    bool hasDelivered() const { return _delivered; }

    // Shows the message with that client or server message id, paging into older history
    // until it is loaded.
    void revealMessage(const QString &messageId);
    void setFilePicker(FilePicker picker) { _picker = std::move(picker); }

    // What the controls do; public so that drops, pastes and tests reach them.
    QCoro::Task<void> sendComposedText();
    QCoro::Task<void> pickMention();
    QCoro::Task<void> attach(attachment::Kind kind);
    QCoro::Task<void> sendAttachment(attachment::Kind kind, QString path);
    QCoro::Task<void> sendPastedImage(QImage image);
    // Sends a recorded voice note and deletes its file afterwards, unless the store could not
    // take it: then it waits in the unsent bar like an attachment.
    QCoro::Task<void> sendVoiceNote(QString path, qint64 durationMs);
    // Sends what the unsent bar keeps again, oldest first.
    QCoro::Task<void> sendKept();
    QCoro::Task<void> openMessageMenu(int row);
    QCoro::Task<void> tapBubble(int row);
    void setReplyTarget(std::optional<db::Message> target);
    // One step into older history: the store first, then the server.
    void loadOlder();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *_buildAppBar();
    QWidget *_buildReplyBar();
    void _subscribe();
    void _onMessages(const QList<db::Message> &rows);
    void _markRead();
    // On screen: shown, in the active window, which is not minimised.
    bool _onScreen() const;
    void _refreshOnScreen();
    void _refreshContext();
    void _refreshTitle();
    void _refreshTyping();
    void _jumpToNewest();
    void _tryReveal();
    QCoro::Task<void> _loadOlderFromServer();
    QCoro::Task<void> _forward(db::Message message);
    QCoro::Task<void> _report(db::Message message);
    QCoro::Task<void> _recall(db::Message message);
    QCoro::Task<void> _delete(db::Message message);
    QCoro::Task<void> _openMedia(db::Message message);
    QCoro::Task<void> _sendDropped(QStringList paths);
    // Sends one attachment or voice note; true when the store could not take it and it was
    // kept in the unsent bar (nothing of it is stored then). A file the app made is removed
    // once it is not kept.
    QCoro::Task<bool> _sendOrKeep(KeptSend send);
    // One after another; once the store refuses one, the rest are kept untried.
    QCoro::Task<void> _sendInOrder(QList<KeptSend> sends);
    QString _peerName() const;
    std::optional<QString> _peerId() const;
    bool _isGroup() const;

    ChatService &_service;
    QString _conversationId;
    QString _title;
    MessageListModel *_model;
    BubbleMedia *_media;
    MessageDelegate *_delegate;
    MessageListView *_list;
    Composer *_composer;
    QToolButton *_back = nullptr;
    QLabel *_titleLabel = nullptr;
    QLabel *_presenceLabel = nullptr;
    QToolButton *_voiceCall = nullptr;
    QToolButton *_videoCall = nullptr;
    QToolButton *_info = nullptr;
    QLabel *_typingBar = nullptr;
    QWidget *_replyBar = nullptr;
    QLabel *_replyText = nullptr;
    UnsentBar *_unsentBar = nullptr;
    QPointer<db::WatchHandle> _watch;
    QPointer<QWidget> _watchedWindow;
    FilePicker _picker;

    bool _delivered = false;
    qint64 _readSeq = 0;
    std::optional<db::Message> _replyTarget;
    QStringList _mentions;
    int _limit = kPageSize;
    bool _olderRequested = false;
    bool _loadingOlder = false;
    bool _serverExhausted = false;
    QString _revealId;
    bool _mentionOpen = false;
    bool _menuOpen = false;
};

} // namespace wexa
