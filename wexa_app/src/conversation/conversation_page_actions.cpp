// The conversation screen's actions on messages and files: the message menu (copy, forward,
// reply, report, recall, delete), opening media, attachments, drops, pastes and voice notes.
#include "conversation_page.h"

#include "api_exception.h"
#include "chat_dao.h"
#include "chat_service.h"
#include "conversation/action_sheet.h"
#include "conversation/bubble_media.h"
#include "conversation/bubble_rules.h"
#include "conversation/media_seam.h"
#include "conversation/message_list_model.h"
#include "conversation/message_menu.h"
#include "conversation/unsent_bar.h"
#include "conversation/upload_modal.h"
#include "format.h"
#include "json_read.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/store_error.h"
#include "ui/transient_message.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>

namespace wexa
{

namespace
{
// A refusal of the server as the messaging screens say it, anything else after prefix.
QString sendFailureText(const std::exception &e, const QString &prefix)
{
    // The server's own refusal is shown without the prefix. This test has to come first, because
    // failureText below accepts any exception.
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return apiErrorText(*api);
    // A failure of the local store keeps the prefix, so the user still reads which action failed.
    // An empty optional means it was something else.
    if (const auto store = storeSendFailureText(e))
        return prefix + *store;
    return prefix + failureText(e);
}

// Gives the paths of the dropped items that are existing regular files. Folders, remote URLs and
// vanished files are skipped, and null data gives an empty list. dragEnterEvent and dropEvent both
// ask it, so they agree on what can be dropped.
QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}
} // namespace

// Builds the menu from the rules in message_menu, waits for the choice and then runs it. The
// coroutine is suspended while the sheet is open, so the page, the model and the row can all
// change before it continues.
QCoro::Task<void> ConversationPage::openMessageMenu(int row)
{
    // _menuOpen stops a second sheet from opening over the first while that one is awaited.
    if (row < 0 || row >= _model->rowCount() || _menuOpen)
        co_return;
    // Copied, not referenced: rows may shift while the sheet is open, so everything after the wait
    // uses this copy and no longer the row.
    const db::Message message = _model->messageAt(row);
    const QList<message_menu::Entry> entries =
        message_menu::entriesOf(message, _model->isMine(message));
    if (entries.isEmpty())
        co_return;
    QList<ActionSheet::Entry> sheet;
    // One sheet entry per menu entry, in the same order, so the chosen index is also valid for
    // entries below. The last field is true for remove alone.
    for (message_menu::Entry entry : entries)
        sheet.append({message_menu::textOf(entry), message_menu::keyOf(entry),
                      entry == message_menu::Entry::remove});
    // Tracks whether the page still exists. Each wait in these coroutines is followed by a check
    // of self before a member or the page as a parent widget is used again.
    QPointer<ConversationPage> self(this);
    _menuOpen = true;
    const auto chosen =
        co_await ActionSheet::choose(this, QStringLiteral("message-menu"), QString(), sheet);
    // Has to come before the flag is cleared, because writing _menuOpen on a destroyed page would
    // touch freed memory.
    if (!self)
        co_return;
    _menuOpen = false;
    if (!chosen)
        co_return;
    // chosen counts from zero in the order the sheet was filled. The flag is already cleared here,
    // so a long forward or report does not block the next menu.
    switch (entries[*chosen]) {
    case message_menu::Entry::copy:
        QGuiApplication::clipboard()->setText(textOf(message.content));
        showSuccess(this, QStringLiteral("已复制"));
        break;
    case message_menu::Entry::forward:
        co_await _forward(message);
        break;
    case message_menu::Entry::reply:
        setReplyTarget(message);
        break;
    case message_menu::Entry::report:
        co_await _report(message);
        break;
    case message_menu::Entry::recall:
        co_await _recall(message);
        break;
    case message_menu::Entry::remove:
        co_await _delete(message);
        break;
    }
}

// Loads the conversations, lets the user pick one and sends the content there. The message is a
// by-value parameter, so it lives in the coroutine frame across all the waits.
QCoro::Task<void> ConversationPage::_forward(db::Message message)
{
    QPointer<ConversationPage> self(this);
    // Followed apart from the page, because the send below goes on through the service even if the
    // page closes during it.
    QPointer<ChatService> service(&_service);
    QList<db::Conversation> all;
    try {
        all = co_await _service.dao().allConversations();
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, sendFailureText(e, QStringLiteral("转发失败：")));
        co_return;
    }
    if (!self)
        co_return;
    const QList<db::Conversation> candidates =
        message_menu::forwardCandidates(all, _conversationId);
    if (candidates.isEmpty()) {
        showFailure(this, QStringLiteral("还没有其他会话可转发"));
        co_return;
    }
    QList<ActionSheet::Entry> entries;
    for (int i = 0; i < candidates.size(); ++i)
        entries.append(
            {message_menu::forwardLabel(candidates[i]), QStringLiteral("forward-%1").arg(i)});
    const auto chosen = co_await ActionSheet::choose(this, QStringLiteral("forward-sheet"),
                                                     QStringLiteral("转发到"), entries);
    // A cancelled sheet, a closed page or a service that is gone ends the forward without a word.
    if (!self || !chosen || !service)
        co_return;
    const QString target = candidates[*chosen].id;
    try {
        // Text is sent as a new text message. Other types pass on their content JSON, so no file
        // is read or uploaded here.
        if (message.type == kTextMessage) {
            co_await service->sendText(target, textOf(message.content));
        } else {
            // Parsed again so that only a well-formed object is sent, in compact form. Content
            // that does not parse, or parses to an array or a number, goes out as "{}".
            const auto parsed = json::parse(message.content.toUtf8());
            const QString content =
                parsed && parsed->is_object() ? compactJson(*parsed) : QStringLiteral("{}");
            co_await service->sendMessageContent(target, message.type, content,
                                                 previewOf(message.type, message.content));
        }
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, sendFailureText(e, QStringLiteral("转发失败：")));
        co_return;
    }
    if (self)
        showSuccess(this, QStringLiteral("已转发"));
}

QCoro::Task<void> ConversationPage::_report(db::Message message)
{
    // The server is told the message by its msgId, so one without it ends here quietly, before a
    // sheet is shown.
    if (!message.msgId || message.msgId->isEmpty())
        co_return;
    QPointer<ConversationPage> self(this);
    const QStringList reasons = message_menu::reportReasons();
    QList<ActionSheet::Entry> entries;
    for (int i = 0; i < reasons.size(); ++i)
        entries.append({reasons[i], QStringLiteral("report-%1").arg(i)});
    const auto chosen = co_await ActionSheet::choose(this, QStringLiteral("report-sheet"),
                                                     QStringLiteral("举报该消息"), entries);
    if (!self || !chosen)
        co_return;
    // Starts as the success text and is replaced when the call throws, so both outcomes are posted
    // below in the same way and for the same time.
    QString text = QStringLiteral("已提交举报，平台会尽快处理");
    try {
        co_await _service.reportMessage(_conversationId, *message.msgId, reasons[*chosen]);
    } catch (const std::exception &e) {
        text = sendFailureText(e, QStringLiteral("举报失败："));
    }
    if (self)
        TransientMessage::post(this, text, TransientMessage::kFailureMs);
}

QCoro::Task<void> ConversationPage::_recall(db::Message message)
{
    // A message the server has not confirmed yet cannot be recalled.
    if (!message.msgId || message.msgId->isEmpty())
        co_return;
    QPointer<ConversationPage> self(this);
    const bool confirmed = co_await confirmAction(
        this, QStringLiteral("撤回消息"),
        QStringLiteral("撤回后对方将看不到这条消息（2 分钟内有效）。"), QStringLiteral("撤回"));
    if (!self || !confirmed)
        co_return;
    // Success shows no message of its own. ApiException is caught before std::exception, since the
    // general handler would otherwise take it and the code 20003 would lose its own text.
    try {
        co_await _service.recallMessage(_conversationId, *message.msgId);
    } catch (const ApiException &e) {
        if (self)
            showFailure(this, e.code == 20003 ? QStringLiteral("超过 2 分钟，无法撤回")
                                              : apiErrorText(e));
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("撤回失败：") + failureText(e));
    }
}

// Deletes from the local store by the client id, so it also works for a message that has no server
// id yet. The server is not called.
QCoro::Task<void> ConversationPage::_delete(db::Message message)
{
    QPointer<ConversationPage> self(this);
    try {
        co_await _service.dao().deleteMessage(message.clientMsgId);
    } catch (const std::exception &e) {
        if (self)
            showFailure(this, QStringLiteral("删除失败：") + failureText(e));
        co_return;
    }
    if (self)
        showSuccess(this, QStringLiteral("已在本机删除"));
}

QCoro::Task<void> ConversationPage::tapBubble(int row)
{
    if (row < 0 || row >= _model->rowCount())
        co_return;
    co_await _openMedia(_model->messageAt(row));
}

QCoro::Task<void> ConversationPage::_openMedia(db::Message message)
{
    const bubble::ContentValues values = bubble::contentValuesOf(message.content);
    // Without a file id there is nothing to open, and a message in state 1 does not react to a tap
    // either.
    if (values.fileId.isEmpty() || message.state == 1)
        co_return;
    QPointer<ConversationPage> self(this);
    switch (bubble::innerViewOf(message.type)) {
    case bubble::InnerView::text:
        co_return;
    case bubble::InnerView::image: {
        // Opens once the file is there.
        const QString path = _media->imagePath(values.fileId);
        // An empty path means the image is not ready, and the tap then does nothing.
        if (!path.isEmpty())
            media_seam::showImage(this, path);
        co_return;
    }
    case bubble::InnerView::voice:
        // Not awaited: playback continues after this coroutine ends. The client id is the key
        // under which the voice state is later painted.
        media_seam::playVoice(this, _service, *_media, message.clientMsgId, values.fileId);
        co_return;
    case bubble::InnerView::video:
    case bubble::InnerView::file: {
        const bool video = message.type == kVideoMessage;
        // The cache keeps the id; a file is opened under its own name's extension, so the
        // system can choose a program. Videos play in the app.
        const std::optional<QString> suffix = video ? QString() : bubble::openSuffixOf(values.name);
        // For a video the optional holds an empty string, not nothing, so this stops only the
        // files for which openSuffixOf gives no extension.
        if (!suffix) {
            showFailure(this, QStringLiteral("此类文件不能直接打开"));
            co_return;
        }
        // Shown before the wait, because the download can take a while and the screen stays usable
        // meanwhile.
        showSuccess(this, video ? QStringLiteral("视频加载中…") : QStringLiteral("文件下载中…"));
        QString path;
        try {
            path = co_await _service.mediaFile(values.fileId, *suffix);
        } catch (const std::exception &e) {
            if (self)
                showFailure(this, (video ? QStringLiteral("视频播放失败：")
                                         : QStringLiteral("文件下载失败：")) +
                                      failureText(e));
            co_return;
        }
        // Nothing is opened for a screen that was closed meanwhile.
        if (!self)
            co_return;
        if (video)
            media_seam::playVideo(this, path);
        else if (!media_seam::openWithSystem(path))
            showFailure(this, QStringLiteral("没有可以打开此文件的程序"));
        co_return;
    }
    }
}

QCoro::Task<void> ConversationPage::attach(attachment::Kind kind)
{
    const attachment::Rule &rule = attachment::ruleOf(kind);
    QString path;
    try {
        // The picker throws when it fails and returns an empty path when cancelled, so only a
        // failure is reported.
        path = _picker(kind);
    } catch (const std::exception &e) {
        showFailure(this, rule.pickFailed + failureText(e));
        co_return;
    }
    if (path.isEmpty())
        co_return;
    co_await sendAttachment(kind, path);
}

QCoro::Task<void> ConversationPage::sendAttachment(attachment::Kind kind, QString path)
{
    // Named, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
    KeptSend send{kind, path};
    co_await _sendOrKeep(std::move(send));
}

// The single path for every file the page sends. It checks the file, shows the upload modal for
// attachments, sends, and on failure decides between keeping and giving up. True is returned only
// when the store refused it and the bar took it, which tells _sendInOrder to stop.
QCoro::Task<bool> ConversationPage::_sendOrKeep(KeptSend send)
{
    bool kept = false;
    // Runs on every way out, the early refusals included, so a file the app made is not left
    // behind. kept must therefore be set before returning, or the file would vanish while the bar
    // still points to it.
    const auto done = qScopeGuard([&] {
        if (!kept)
            removeIfTemporary(send);
    });
    // The wording for a voice note, replaced below when the send has an attachment kind.
    QString sendFailed = QStringLiteral("语音发送失败：");
    QPointer<UploadModal> modal;
    if (send.kind) {
        const attachment::Rule &rule = attachment::ruleOf(*send.kind);
        const QFileInfo info(send.path);
        // Checked at each try, because a kept send can come back here long after its file was
        // picked.
        if (!info.isFile()) {
            showFailure(this, rule.pickFailed + QStringLiteral("文件不存在"));
            co_return false;
        }
        // Size limits are applied before the modal opens and before anything is uploaded.
        if (const auto refusal = attachment::refusalOf(*send.kind, info.size())) {
            showFailure(this, *refusal);
            co_return false;
        }
        sendFailed = rule.sendFailed;
        modal = new UploadModal(this, rule.uploading);
    }
    // Closes the modal on success and failure alike. The QPointer copy turns null if the modal was
    // already deleted, and deleteLater waits for the event loop.
    const auto closeModal = qScopeGuard([modal] {
        if (modal)
            modal->deleteLater();
    });
    QPointer<ConversationPage> self(this);
    try {
        const QString &path = send.path;
        // No kind marks a voice note, as sendVoiceNote builds it. It has no modal and no size
        // check.
        if (!send.kind) {
            co_await _service.sendVoice(_conversationId, path, send.durationMs);
        } else {
            switch (*send.kind) {
            case attachment::Kind::image:
                co_await _service.sendImage(_conversationId, path, mimeForPath(path));
                break;
            case attachment::Kind::video:
                co_await _service.sendVideo(_conversationId, path,
                                            attachment::videoContentType(path));
                break;
            case attachment::Kind::file:
                co_await _service.sendFile(_conversationId, path, QFileInfo(path).fileName());
                break;
            }
        }
    } catch (const std::exception &e) {
        // With the page gone there is no bar to keep the send in. kept stays false, so the guard
        // removes a file the app made.
        if (!self)
            co_return false;
        // The store refused it (a full disk): nothing was stored, so nothing is lost either.
        kept = storeSendFailureText(e).has_value();
        if (kept)
            _unsentBar->keep(send);
        showFailure(this, sendFailureText(e, sendFailed));
        co_return kept;
    }
    // Only a successful send scrolls the list down to the new message.
    if (self)
        _jumpToNewest();
    // A success gives false, and so does a failure other than the store's, so a batch goes on
    // after either.
    co_return false;
}

// Sends strictly one at a time. With three files and a store that refuses the second, the first is
// sent, the second is kept by _sendOrKeep, and the third goes straight to the bar behind it, which
// preserves their order.
QCoro::Task<void> ConversationPage::_sendInOrder(QList<KeptSend> sends)
{
    QPointer<ConversationPage> self(this);
    for (qsizetype i = 0; i < sends.size(); ++i) {
        if (!self) {
            // The page closed after an earlier send. Nothing from i on was tried, so its guard
            // never ran and the files the app made are removed here.
            std::for_each(sends.begin() + i, sends.end(), removeIfTemporary);
            co_return;
        }
        if (co_await _sendOrKeep(sends[i])) {
            // The store still refuses: the rest wait beside it instead of being uploaded in vain.
            if (self) {
                for (qsizetype j = i + 1; j < sends.size(); ++j)
                    _unsentBar->keep(sends[j]);
            } else {
                // Entry i was dealt with inside _sendOrKeep, so the clean-up starts one after it.
                std::for_each(sends.begin() + i + 1, sends.end(), removeIfTemporary);
            }
            co_return;
        }
    }
}

// Takes the waiting sends out of the bar and tries them again. Those the store refuses once more
// return to it through _sendInOrder; one that fails for another reason is reported and not kept.
QCoro::Task<void> ConversationPage::sendKept()
{
    QList<KeptSend> kept = _unsentBar->take();
    co_await _sendInOrder(std::move(kept));
}

QCoro::Task<void> ConversationPage::sendPastedImage(QImage image)
{
    // The millisecond clock in the name keeps one paste from overwriting an earlier one that may
    // still wait in the unsent bar.
    const QString path =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("wexa_paste_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    if (!image.save(path, "PNG")) {
        showFailure(this, attachment::ruleOf(attachment::Kind::image).pickFailed +
                              QStringLiteral("无法保存剪贴板图片"));
        co_return;
    }
    // The final true marks the file as made by the app, so removeIfTemporary may delete it. Files
    // the user picked or dropped are built without it.
    KeptSend send{attachment::Kind::image, path, 0, true};
    co_await _sendOrKeep(std::move(send));
}

QCoro::Task<void> ConversationPage::sendVoiceNote(QString path, qint64 durationMs)
{
    // No kind makes it a voice note, and true lets its recording be deleted once it is not kept.
    KeptSend send{std::nullopt, path, durationMs, true};
    co_await _sendOrKeep(std::move(send));
}

void ConversationPage::dragEnterEvent(QDragEnterEvent *event)
{
    // One usable file is enough to accept the drag; the other items are filtered out again on the
    // drop.
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ConversationPage::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The handler cannot wait for uploads, so they run detached. The paths were copied out
    // beforehand, since the mime data belongs to the event.
    runDetached(_sendDropped(paths), QStringLiteral("drop failed: "));
}

QCoro::Task<void> ConversationPage::_sendDropped(QStringList paths)
{
    // One after another, each with the limits of its kind.
    QList<KeptSend> sends;
    for (const QString &path : paths)
        sends.append(KeptSend{attachment::kindOfPath(path), path});
    co_await _sendInOrder(std::move(sends));
}

} // namespace wexa
