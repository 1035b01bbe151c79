// Decoding fuzz target: every input is tried as a whole frame (envelope, then its payload by
// its own type) and as the payload of every envelope type. Whatever decodes must survive an
// encode/decode round trip unchanged; anything else must fail as WsFormatError or nullopt.
#include "ws_frame.h"

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace wexa;

namespace
{

// Aborts instead of using assert, so the check also holds in builds with NDEBUG, and libFuzzer
// records the input as a crash.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Compares two encodings, not the input with an encoding: protobuf accepts several byte forms of
// one message, such as fields in another order, so the input itself need not come back byte for
// byte.
template <typename M> void roundTrip(const im::v1::Envelope &envelope)
{
    M message;
    try {
        message = decodePayload<M>(envelope);
    } catch (const WsFormatError &) {
        // A payload that is not an M is an accepted refusal. Any other exception type leaves this
        // function and ends the run.
        return;
    }
    const auto encoded = message.SerializeAsString();
    M again;
    check(again.ParseFromString(encoded));
    check(again.SerializeAsString() == encoded);
}

// An undecodable payload ends the test quietly. A decoded one must be an object and equal itself
// after encoding and decoding, compared as values, so spacing in the input does not matter.
void jsonRoundTrip(const im::v1::Envelope &envelope)
{
    const auto object = decodeJsonObject(envelope.payload());
    if (!object)
        return;
    check(object->is_object());
    const auto again = decodeJsonObject(encodeJson(*object));
    check(again && *again == *object);

    // A payload that decoded as an object must also give a call event, and that event must carry
    // the envelope's type and request id, even where the payload has keys of the same names.
    if (isCallEventType(envelope.type())) {
        const auto event = callEventOf(envelope);
        check(event.has_value());
        check((*event)["type"] == envelope.type());
        check((*event)["request_id"] == envelope.requestid());
    }
}

// Mirrors the client's dispatch by type.
void decodeAsItsType(const im::v1::Envelope &envelope)
{
    const std::string_view type = envelope.type();
    if (type == wstype::authResp)
        roundTrip<im::v1::AuthResponse>(envelope);
    else if (type == wstype::error)
        roundTrip<im::v1::Error>(envelope);
    else if (type == wstype::msgAck)
        roundTrip<im::v1::MsgAck>(envelope);
    else if (type == wstype::msgPush)
        roundTrip<im::v1::MsgPush>(envelope);
    else if (type == wstype::msgRead)
        roundTrip<im::v1::MsgRead>(envelope);
    else if (type == wstype::msgRecall)
        roundTrip<im::v1::MsgRecall>(envelope);
    else if (type == wstype::typing)
        roundTrip<im::v1::Typing>(envelope);
    else if (type == wstype::presence)
        roundTrip<im::v1::Presence>(envelope);
    else if (type == wstype::kick)
        roundTrip<im::v1::Kick>(envelope);
    else if (type == wstype::authReq)
        roundTrip<im::v1::AuthRequest>(envelope);
    else if (type == wstype::msgSend)
        roundTrip<im::v1::MsgSend>(envelope);
    else if (type == wstype::updatePush || isCallEventType(type))
        jsonRoundTrip(envelope);
}

// Lists each type that decodeAsItsType handles. A type added there needs an entry here too, or its
// decoder is reached only by inputs that happen to be whole envelopes.
constexpr std::string_view kTypes[] = {
    "auth.req",    "auth.resp",   "error",    "msg.send",    "msg.ack",     "msg.push",
    "msg.read",    "msg.recall",  "typing",   "presence",    "kick",        "update.push",
    "call.invite", "call.answer", "call.ice", "call.reject", "call.hangup", "call.error",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Invalid UTF-8 in string fields is expected here; keep the output readable.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    try {
        const auto envelope = decodeEnvelope(bytes);
        // Rebuilds the frame from its four fields and compares them one by one, so the test does
        // not depend on the exact bytes of the input.
        const auto again = decodeEnvelope(encodeEnvelope(envelope.type(), envelope.requestid(),
                                                         envelope.ts(), envelope.payload()));
        check(again.type() == envelope.type() && again.requestid() == envelope.requestid() &&
              again.ts() == envelope.ts() && again.payload() == envelope.payload());
        decodeAsItsType(envelope);
    } catch (const WsFormatError &) {
    }

    // The second pass skips envelope decoding, so even bytes that are no valid frame reach every
    // payload decoder.
    im::v1::Envelope envelope;
    // A fixed, non-empty id gives the request_id check in jsonRoundTrip a real value to compare.
    envelope.set_requestid("s-1");
    envelope.set_payload(std::string(bytes));
    for (const auto type : kTypes) {
        envelope.set_type(std::string(type));
        decodeAsItsType(envelope);
    }
    return 0;
}
