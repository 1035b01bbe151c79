/*
 * Reads a call signal and rebuilds it key by key, so that unknown keys do not reach the body. The
 * two ids are required, and without them there is no signal. An optional key that is absent or of
 * the wrong type is left out without an error.
 */
#include "call_signal.h"

#include "json_limits.h"
#include "validate.h"

namespace wexa::server
{

namespace
{
bool isText(const Json &value)
{
    return value.is_string() && utf8Length(value.get_ref<const std::string &>()).has_value();
}

// Copies `key` when its value is text (or null, where the protocol allows it).
void copyText(const Json &from, Json &to, const char *key, bool nullable = false)
{
    const auto it = from.find(key);
    if (it != from.end() && (isText(*it) || (nullable && it->is_null())))
        to[key] = *it;
}

void copyIndex(const Json &from, Json &to, const char *key)
{
    const auto it = from.find(key);
    // Null is passed on as null. A number written as 1.0 is not an integer here and is dropped.
    if (it != from.end() && (it->is_number_integer() || it->is_null()))
        to[key] = *it;
}

// The session description: {"type", "sdp"}.
void copySdp(const Json &from, Json &to)
{
    const auto it = from.find("sdp");
    if (it == from.end() || !it->is_object())
        return;
    // An sdp object with neither text still gives an empty object, not a missing key.
    Json sdp = Json::object();
    copyText(*it, sdp, "type");
    copyText(*it, sdp, "sdp");
    to["sdp"] = std::move(sdp);
}

// An ICE candidate: {"candidate", "sdp_mid", "sdp_mline_index"}, or the bare candidate line.
void copyCandidate(const Json &from, Json &to)
{
    const auto it = from.find("candidate");
    if (it == from.end())
        return;
    // The form is kept: a string stays a string, and an object is rebuilt from its three keys. A
    // value of another type is dropped.
    if (isText(*it)) {
        to["candidate"] = *it;
        return;
    }
    if (!it->is_object())
        return;
    Json candidate = Json::object();
    copyText(*it, candidate, "candidate");
    copyText(*it, candidate, "sdp_mid", true);
    copyIndex(*it, candidate, "sdp_mline_index");
    to["candidate"] = std::move(candidate);
}
} // namespace

std::optional<CallSignal> readCallSignal(std::string_view payload)
{
    const auto in = parseBoundedObject(payload, CallSignal::maxBytes, CallSignal::maxDepth);
    if (!in)
        return std::nullopt;
    const auto conversation = in->find("conversation_id");
    const auto to = in->find("to_user_id");
    // The end tests come first in each pair, as an iterator at the end must not be dereferenced.
    if (conversation == in->end() || !conversation->is_string() || to == in->end() ||
        !to->is_string())
        return std::nullopt;
    CallSignal signal;
    signal.conversationId = conversation->get<std::string>();
    signal.toUserId = to->get<std::string>();
    Json &out = signal.body;
    out["conversation_id"] = signal.conversationId;
    out["to_user_id"] = signal.toUserId;
    copyText(*in, out, "call_id");
    copyText(*in, out, "call_type");
    copyText(*in, out, "reason");
    copySdp(*in, out);
    copyCandidate(*in, out);
    // A bare candidate line has no object to hold these two, so they are read from the top level
    // as well.
    copyText(*in, out, "sdp_mid", true);
    copyIndex(*in, out, "sdp_mline_index");
    return signal;
}

} // namespace wexa::server
