#pragma once

// Encoding and decoding of the channel's frames. Free of Qt so that the decoding
// fuzz target links only the wire schema.

#include "im/v1/auth.pb.h"
#include "im/v1/envelope.pb.h"
#include "im/v1/error.pb.h"
#include "im/v1/message.pb.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wexa
{

// Envelope types of the channel.
namespace wstype
{
inline constexpr std::string_view authReq = "auth.req";
inline constexpr std::string_view authResp = "auth.resp";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view msgSend = "msg.send";
inline constexpr std::string_view msgAck = "msg.ack";
inline constexpr std::string_view msgPush = "msg.push";
inline constexpr std::string_view msgRead = "msg.read";
inline constexpr std::string_view msgRecall = "msg.recall";
inline constexpr std::string_view typing = "typing";
inline constexpr std::string_view presence = "presence";
inline constexpr std::string_view ping = "ping";
inline constexpr std::string_view kick = "kick";
inline constexpr std::string_view updatePush = "update.push";
inline constexpr std::string_view callError = "call.error";
} // namespace wstype

// A frame that does not follow the wire schema; ends the connection it came on.
class WsFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The five call signalling types a client may send.
bool isCallSignalType(std::string_view type);
// Those five and "call.error": the types that feed the call event stream.
bool isCallEventType(std::string_view type);

// The encoded Envelope of a client frame (version 1).
std::string encodeEnvelope(std::string_view type, std::string_view requestId, std::int64_t ts,
                           std::string_view payload);

// Decodes a binary frame; throws WsFormatError when it is not an Envelope.
im::v1::Envelope decodeEnvelope(std::string_view bytes);

// Decodes an envelope's payload as message M; throws WsFormatError when it is not one.
template <typename M> M decodePayload(const im::v1::Envelope &envelope)
{
    M message;
    if (!message.ParseFromString(envelope.payload()))
        throw WsFormatError("undecodable " + envelope.type() + " payload");
    return message;
}

// The payload as one UTF-8 JSON object within the reader's bounds; nullopt for anything else.
std::optional<nlohmann::ordered_json> decodeJsonObject(std::string_view payload);

// UTF-8 JSON text of a value; text that is not valid UTF-8 is replaced, never thrown on.
std::string encodeJson(const nlohmann::ordered_json &value);

// The element of the call event stream for a call frame: its JSON object with "type" and
// "request_id" set from the envelope; nullopt when the payload is not a JSON object.
std::optional<nlohmann::ordered_json> callEventOf(const im::v1::Envelope &envelope);

} // namespace wexa
