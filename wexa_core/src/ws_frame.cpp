/*
 * Builds and reads the channel's binary frames. A protobuf envelope carries the type, request id
 * and timestamp, and its payload is plain bytes at this level. A frame that is not an envelope
 * throws, while a payload that is not a JSON object gives nullopt, so the two failures stay
 * distinct for the caller.
 */
#include "ws_frame.h"

#include "json_bounded.h"

#include <array>
#include <climits>

namespace wexa
{

namespace
{
constexpr std::array<std::string_view, 5> kCallSignalTypes = {
    "call.invite", "call.answer", "call.ice", "call.reject", "call.hangup"};
} // namespace

bool isCallSignalType(std::string_view type)
{
    for (auto t : kCallSignalTypes)
        if (t == type)
            return true;
    return false;
}

bool isCallEventType(std::string_view type)
{
    return type == wstype::callError || isCallSignalType(type);
}

std::string encodeEnvelope(std::string_view type, std::string_view requestId, std::int64_t ts,
                           std::string_view payload)
{
    im::v1::Envelope envelope;
    envelope.set_ver(1);
    envelope.set_type(std::string(type));
    envelope.set_requestid(std::string(requestId));
    envelope.set_ts(ts);
    envelope.set_payload(std::string(payload));
    return envelope.SerializeAsString();
}

im::v1::Envelope decodeEnvelope(std::string_view bytes)
{
    im::v1::Envelope envelope;
    // ParseFromArray takes an int length, so a larger size is refused before the cast could change
    // it.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) ||
        !envelope.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
        throw WsFormatError("undecodable envelope");
    return envelope;
}

std::optional<nlohmann::ordered_json> decodeJsonObject(std::string_view payload)
{
    try {
        auto value = json::readBounded(payload);
        if (!value || !value->is_object())
            return std::nullopt;
        return value;
    } catch (const JsonLimitError &) {
        // Going over a reader limit ends like any other unusable payload, so callers have one
        // result to check.
        return std::nullopt;
    }
}

std::string encodeJson(const nlohmann::ordered_json &value)
{
    // The default error handler would throw on invalid UTF-8; this one writes U+FFFD instead.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<nlohmann::ordered_json> callEventOf(const im::v1::Envelope &envelope)
{
    auto event = decodeJsonObject(envelope.payload());
    if (!event)
        return std::nullopt;
    (*event)["type"] = envelope.type();
    (*event)["request_id"] = envelope.requestid();
    return event;
}

} // namespace wexa
