#pragma once

#include "json_bounded.h"
#include "rest_records.h"

#include <QObject>

#include <optional>

namespace wexa
{

class ChatService;

// What the call service needs of the signed-in session: the call frames in both directions,
// the conversation's member records and the record message.
class CallChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void sendCallSignal(const QString &type, const Json &payload) = 0;
    virtual std::optional<MemberDto> memberOf(const QString &conversationId,
                                              const QString &userId) const = 0;
    // Sends a system notice; failures are swallowed.
    virtual void sendSystemText(const QString &conversationId, const QString &text) = 0;

Q_SIGNALS:
    // One received call frame: its payload with "type" and "request_id" added.
    void callEvent(const wexa::Json &event);
};

// The channel of a ChatService, which must outlive it.
class ChatCallChannel : public CallChannel
{
    Q_OBJECT
public:
    explicit ChatCallChannel(ChatService &chat, QObject *parent = nullptr);

    void sendCallSignal(const QString &type, const Json &payload) override;
    std::optional<MemberDto> memberOf(const QString &conversationId,
                                      const QString &userId) const override;
    void sendSystemText(const QString &conversationId, const QString &text) override;

private:
    ChatService &_chat;
};

} // namespace wexa
