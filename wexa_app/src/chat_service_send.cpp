// ChatService: outgoing messages, recalls, typing, reports and media transfer.
#include "chat_service.h"

#include "chat_service_log.h"
#include "format.h"
#include "standard_paths.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace wexa
{

namespace
{

// sendTyping compares with <=, so a gap of 3499 ms is still refused and 3500 ms is the first that
// passes.
constexpr qint64 kTypingIntervalMs = 3499; // at most one indication per 3.5 s

qint64 sendNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Refusals that will never succeed: the message is marked failed and the user is told.
std::optional<QString> permanentSendError(const ApiException &e)
{
    // Any other code yields nullopt: _sendPending then only logs the error and leaves the row
    // pending, so _resendPending can try it again.
    switch (e.code) {
    case 20017:
        return QStringLiteral("对方已将你加入黑名单，消息未送达");
    case 20001:
        return QStringLiteral("你已不在该会话中，消息未送达");
    case 20006:
    // These codes have no fixed wording here, so the text that came with the exception is appended
    // for the user.
    case 20018:
        return QStringLiteral("消息发送失败：") + e.message;
    default:
        return std::nullopt;
    }
}

// Turns the stored mentions text, the JSON array that sendMessageContent writes, back into a list.
// Empty, unparsable or non-array text gives an empty list, and elements that are not strings are
// skipped: ["u1",7,"u2"] gives u1 and u2.
QStringList mentionsFrom(const QString &text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    const auto parsed = json::parse(text.toUtf8());
    if (!parsed || !parsed->is_array())
        return out;
    for (const Json &element : *parsed) {
        if (element.is_string())
            out.append(json::toQString(element.get<std::string>()));
    }
    return out;
}

// Gives an empty string, not an error, when the answer has no "id" or it is not a string, so
// callers have to test for empty.
QString mediaIdOf(const Json &upload)
{
    const auto id = upload.find("id");
    if (id != upload.end() && id->is_string())
        return json::toQString(id->get<std::string>());
    return {};
}

// A path in the file system's own encoding: wide on Windows, the locale's 8-bit encoding
// elsewhere (a wide string would go through the C library's conversion, which fails on
// non-ASCII names under the "C" locale).
std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Writes bytes to path + ".part", forces them to disk, then moves the file into place so
// that a reader never sees a partial file under the final name.
void writeCompleteFile(const QString &path, const QByteArray &bytes)
{
    const QString partPath = path + QStringLiteral(".part");
    QFile part(partPath);
    // Truncate discards what an interrupted earlier write may have left in the .part file.
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + partPath.toStdString() + ": " +
                                 part.errorString().toStdString());
    // A short write counts as a failure too. flush() hands QFile's own buffer to the system; the
    // sync below covers only what the system already has.
    if (part.write(bytes) != bytes.size() || !part.flush())
        throw std::runtime_error("cannot write " + partPath.toStdString() + ": " +
                                 part.errorString().toStdString());
#ifdef Q_OS_WIN
    _commit(part.handle());
#else
    ::fsync(part.handle());
#endif
    // Closed before the move, because Windows refuses to rename a file that is still held open
    // here.
    part.close();
    std::error_code error;
    // Replaces an existing target, which QFile::rename would refuse. mediaFile relies on this when
    // an empty file already holds the final name.
    std::filesystem::rename(nativePath(partPath), nativePath(path), error);
    if (error)
        throw std::runtime_error("cannot move " + partPath.toStdString() + ": " + error.message());
}

} // namespace

// Stores the message first and then makes one attempt to send it. An error from queuePending
// reaches the caller, but a failed send does not: _sendPending logs it, and the client id is
// returned either way.
QCoro::Task<QString> ChatService::sendMessageContent(QString conversationId, int type,
                                                     QString content, QString preview,
                                                     QStringList mentions, QString replyTo)
{
    // The service can be destroyed while the coroutine is suspended. After each co_await, self has
    // to be tested before a member is touched; the parameters are taken by value so that they live
    // in the coroutine frame.
    QPointer<ChatService> self(this);
    const QString clientMsgId = newClientMsgId();
    const qint64 now = sendNowMs();
    QString mentionsText;
    if (!mentions.isEmpty()) {
        Json array = Json::array();
        for (const QString &id : mentions)
            array.push_back(json::toStd(id));
        // The same text goes into the row and to _sendPending, so a resend from the stored row
        // names the same users as the first attempt. Without mentions it stays empty.
        mentionsText = compactJson(array);
    }
    db::MessagesCompanion row;
    row.clientMsgId = clientMsgId;
    row.content = content;
    row.conversationId = conversationId;
    row.createdAt = now;
    row.replyTo = replyTo;
    row.senderId = _session.userId;
    row.type = type;
    // Pending is the state before the network is tried; it changes only once the server has
    // acknowledged or permanently refused the message.
    row.status = QStringLiteral("pending");
    row.mentions = mentionsText;
    // One transaction: a message the store cannot take leaves no trace (the caller keeps it).
    co_await dao().queuePending(row, preview);
    // The row is already stored, so the id is valid even though no send is tried.
    if (!self)
        co_return clientMsgId;
    co_await _sendPending(clientMsgId, conversationId, type, content, preview, replyTo,
                          mentionsText);
    co_return clientMsgId;
}

// Used for the first attempt and for resends. An ack is written to the store, a permanent refusal
// marks the row failed and sets _sendError, and any other error is only logged. Errors derived
// from std::exception do not reach the caller.
QCoro::Task<void> ChatService::_sendPending(QString clientMsgId, QString conversationId, int type,
                                            QString content, QString preview, QString replyTo,
                                            QString mentions)
{
    QPointer<ChatService> self(this);
    std::optional<im::v1::MsgAck> ack;
    std::optional<QString> permanent;
    try {
        ack = co_await _ws->sendMessage(conversationId, clientMsgId, type, content,
                                        mentionsFrom(mentions), replyTo);
    } catch (const ApiException &e) {
        // This handler has to stand before the std::exception one, which would otherwise take the
        // ApiException and lose its code.
        logFailure("send pending failed: ", e);
        permanent = permanentSendError(e);
    } catch (const std::exception &e) {
        logFailure("send pending failed: ", e);
    }
    if (!self)
        co_return;
    auto &store = dao();
    try {
        if (ack) {
            const auto seq = qint64(ack->seq());
            db::ArrivedMessage acked;
            acked.arrival = db::Arrival::Ack;
            acked.preview = preview;
            // The client id links the ack to the row queued earlier. Type and content are not
            // filled in, as that row already has them.
            acked.row.clientMsgId = clientMsgId;
            acked.row.conversationId = conversationId;
            acked.row.senderId = _session.userId;
            acked.row.msgId = std::optional<QString>(QString::fromStdString(ack->msgid()));
            acked.row.seq = std::optional<qint64>(seq);
            acked.row.serverTs = std::optional<qint64>(ack->serverts());
            QList<db::ArrivedMessage> batch{std::move(acked)};
            // The mark is the seq up to which the stored history has no hole. With history
            // complete to 10, an ack with seq 11 leaves nothing to fetch, while seq 13 leaves the
            // mark at 10 and 11 and 12 are fetched.
            const qint64 mark = co_await store.applyArrivals(conversationId, std::move(batch));
            // Others wrote between the stored history and this message: fetch their part.
            if (self && seq > mark)
                _fillGap(conversationId);
        } else if (permanent) {
            // The user is told only after the row is stored as failed; if that write throws, it is
            // logged and _sendError stays as it was.
            co_await store.markFailed(clientMsgId);
            if (self)
                _sendError.set(*permanent);
        }
    } catch (const std::exception &e) {
        logFailure("send pending failed: ", e);
    }
}

// Sends the waiting messages one after another, each awaited before the next, so they go out in
// the order the store returns them.
QCoro::Task<void> ChatService::_resendPending(QString conversationId)
{
    QPointer<ChatService> self(this);
    const QList<db::Message> pending = co_await dao().pendingOf(conversationId);
    for (const db::Message &message : pending) {
        // Tested again for each message, since every send suspends and the service or the
        // connection may be gone afterwards. The messages not reached stay pending.
        if (!self || _disposed || _ws->state() != WsState::ready)
            co_return;
        // Only this user's own words are ever sent from this session.
        if (message.senderId != _session.userId)
            continue;
        // The original client id is reused, so a late ack still finds its row. The preview is
        // worked out again from type and content.
        co_await _sendPending(message.clientMsgId, conversationId, message.type, message.content,
                              previewOf(message.type, message.content), message.replyTo,
                              message.mentions);
    }
}

QCoro::Task<void> ChatService::sendText(QString conversationId, QString text, QStringList mentions,
                                        QString replyTo)
{
    // The raw text serves as the preview, while the content is the form built by textContent.
    co_await sendMessageContent(conversationId, kTextMessage, textContent(text), text,
                                std::move(mentions), std::move(replyTo));
}

// Unlike sendText, this also logs a failure to queue the message instead of passing it on, so
// callers get no sign of it.
QCoro::Task<void> ChatService::sendSystemText(QString conversationId, QString text)
{
    try {
        co_await sendMessageContent(conversationId, kSystemMessage, textContent(text), text);
    } catch (const std::exception &e) {
        logFailure("send system text failed: ", e);
    }
}

// Shared by the media senders. They queue a message only after this returns, so a failed upload
// throws to the caller and leaves no pending row behind.
QCoro::Task<Json> ChatService::_upload(QString file, QString kind, QString contentType,
                                       qint64 durationMs)
{
    co_return co_await _rest->uploadMediaFile(_session.accessToken, file, kind, contentType,
                                              durationMs);
}

QCoro::Task<void> ChatService::sendImage(QString conversationId, QString file, QString contentType)
{
    QPointer<ChatService> self(this);
    const Json answer = co_await _upload(file, QStringLiteral("image"), contentType, 0);
    if (!self)
        co_return;
    // The size is read after the upload, so the local file has to exist until then; QFileInfo
    // reports 0 for a missing one.
    const QString content = imageContent(answer, QFileInfo(file).size(), contentType);
    co_await sendMessageContent(conversationId, kImageMessage, content, QStringLiteral("[图片]"));
}

QCoro::Task<void> ChatService::sendVoice(QString conversationId, QString file, qint64 durationMs)
{
    QPointer<ChatService> self(this);
    // The type is fixed, so the caller has to supply a WAV recording.
    const QString mime = QStringLiteral("audio/wav");
    const Json answer = co_await _upload(file, QStringLiteral("voice"), mime, durationMs);
    if (!self)
        co_return;
    const QString content = voiceContent(answer, QFileInfo(file).size(), mime, durationMs);
    co_await sendMessageContent(conversationId, kVoiceMessage, content, voicePreview(durationMs));
}

QCoro::Task<void> ChatService::sendVideo(QString conversationId, QString file, QString contentType)
{
    QPointer<ChatService> self(this);
    const Json answer = co_await _upload(file, QStringLiteral("video"), contentType, 0);
    if (!self)
        co_return;
    const QString content = videoContent(answer, QFileInfo(file).size(), contentType);
    co_await sendMessageContent(conversationId, kVideoMessage, content, QStringLiteral("[视频]"));
}

QCoro::Task<void> ChatService::sendFile(QString conversationId, QString file,
                                        std::optional<QString> name)
{
    QPointer<ChatService> self(this);
    // Only a missing name falls back to the file's own; an empty name that was passed in is kept.
    const QString displayName = name ? *name : QFileInfo(file).fileName();
    const QString mime = mimeForPath(file);
    const Json answer = co_await _upload(file, QStringLiteral("file"), mime, 0);
    if (!self)
        co_return;
    const QString content = fileContent(answer, QFileInfo(file).size(), mime, displayName);
    co_await sendMessageContent(conversationId, kFileMessage, content,
                                QStringLiteral("[文件] ") + displayName);
}

// Uploads without sending a message. The result is empty if the answer carries no usable id. No
// member is used after the await, so no QPointer is needed.
QCoro::Task<QString> ChatService::uploadImage(QString file)
{
    const Json answer = co_await _upload(file, QStringLiteral("image"), mimeForPath(file), 0);
    co_return mediaIdOf(answer);
}

QCoro::Task<void> ChatService::recallMessage(QString conversationId, QString msgId)
{
    QPointer<ChatService> self(this);
    // The server is asked first: if this throws, the local copy stays unrecalled.
    co_await _ws->sendRecall(conversationId, msgId);
    if (!self)
        co_return;
    co_await dao().markRecalled(conversationId, msgId);
    if (!self)
        co_return;
    // The recall is complete by now, so a failed list refresh must not look like a failed recall.
    try {
        co_await refreshConversations();
    } catch (const std::exception &) {
    }
}

void ChatService::sendTyping(const QString &conversationId)
{
    const qint64 now = sendNowMs();
    // Spacing is kept per conversation, and the default of 0 lets the first call through. After a
    // send at 10000, a call at 13499 is dropped and one at 13500 goes out.
    if (now - _typingSentAt.value(conversationId, 0) <= kTypingIntervalMs)
        return;
    // Only calls that send move the time forward, so steady typing cannot postpone the next
    // indication.
    _typingSentAt.insert(conversationId, now);
    _ws->sendTyping(conversationId);
}

QCoro::Task<void> ChatService::reportMessage(QString conversationId, QString msgId, QString reason)
{
    co_await _rest->reportMessage(_session.accessToken, conversationId, msgId, reason);
}

QString ChatService::mediaCacheDir() const
{
    const QString base = _options.dataDir.isEmpty() ? platform::appDataDir() : _options.dataDir;
    return QDir(base).filePath(QStringLiteral("media_cache"));
}

// Serves a media file from the cache, or downloads it whole into memory and writes it there. After
// the download only locals are used, so the coroutine needs no check that the service still
// exists.
QCoro::Task<QString> ChatService::mediaFile(QString mediaId, QString suffix)
{
    // Refused before anything is read or written: id and suffix become a file name in the
    // cache.
    if (!isPlainFileName(mediaId))
        throw std::invalid_argument("invalid media id");
    // The ASCII limit is needed because isLetterOrNumber accepts letters of every script. An empty
    // suffix passes.
    const bool plainSuffix = std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
        return c.unicode() < 128 && c.isLetterOrNumber();
    });
    // For example, id "abc" with suffix "jpg" gives "abc.jpg"; the same id with another suffix is
    // cached as a separate file.
    const QString name = suffix.isEmpty() ? mediaId : mediaId + QLatin1Char('.') + suffix;
    if (!plainSuffix || !isPlainFileName(name))
        throw std::invalid_argument("invalid file suffix");
    const QString dir = mediaCacheDir();
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create " + dir.toStdString());
    const QString path = QDir(dir).filePath(name);
    const QFileInfo info(path);
    // An empty file does not count as cached and is downloaded again.
    if (info.exists() && info.size() >= 1)
        co_return path;
    const QByteArray bytes = co_await _rest->downloadMedia(_session.accessToken, mediaId);
    writeCompleteFile(path, bytes);
    co_return path;
}

} // namespace wexa
