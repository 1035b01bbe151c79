/*
 * Joins the call code to a ChatService: received frames are forwarded as a signal, outgoing frames
 * and member lookups are passed straight on, and record messages are sent in the background.
 */
#include "call_channel.h"

#include "chat_service.h"

#include <QLoggingCategory>

namespace wexa
{

namespace
{
Q_LOGGING_CATEGORY(lcCall, "wexa.call")

QCoro::Task<void> sendRecord(QPointer<ChatService> chat, QString conversationId, QString text)
{
    // The caller does not await this task, so an exception has to end here and is only logged.
    try {
        co_await chat->sendSystemText(std::move(conversationId), std::move(text));
    } catch (const std::exception &e) {
        qCInfo(lcCall) << "call record failed:" << e.what();
    }
}
} // namespace

ChatCallChannel::ChatCallChannel(ChatService &chat, QObject *parent)
    : CallChannel(parent), _chat(chat)
{
    connect(&chat, &ChatService::callEvents, this, &CallChannel::callEvent);
}

void ChatCallChannel::sendCallSignal(const QString &type, const Json &payload)
{
    _chat.sendCallSignal(type, payload);
}

std::optional<MemberDto> ChatCallChannel::memberOf(const QString &conversationId,
                                                   const QString &userId) const
{
    return _chat.memberOf(conversationId, userId);
}

void ChatCallChannel::sendSystemText(const QString &conversationId, const QString &text)
{
    // The strings are copied into the coroutine, which may outlast the references passed in.
    sendRecord(QPointer<ChatService>(&_chat), conversationId, text);
}

} // namespace wexa
