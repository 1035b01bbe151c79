// Wire schema edge cases, frame helpers, texts of states and errors, back-off delays.
#include "api_exception.h"
#include "ws_errors.h"
#include "ws_frame.h"
#include "ws_state.h"
#include "ws_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace wexa;
using namespace std::chrono_literals;

namespace
{

// Protocol Buffers tags of a length-delimited field and a varint field.
std::string lengthField(int number, const std::string &bytes)
{
    // The tag is the field number shifted by three bits plus wire type 2, so field 2 gives 0x12.
    // Tag and length are written as one byte each, which holds for field numbers up to 15 and
    // fewer than 128 bytes; anything larger would need a multi-byte varint.
    std::string out;
    out += static_cast<char>(number << 3 | 2);
    out += static_cast<char>(bytes.size());
    return out + bytes;
}

TEST(WsWire, EnvelopeWithOnlyTypeDecodesToDefaults)
{
    // Fields missing on the wire read as zero or empty and are not an error, so a version of 0
    // means that the sender gave none.
    const auto envelope = decodeEnvelope(lengthField(2, "ping"));
    EXPECT_EQ(envelope.ver(), 0u);
    EXPECT_EQ(envelope.type(), "ping");
    EXPECT_EQ(envelope.requestid(), "");
    EXPECT_EQ(envelope.ts(), 0);
    EXPECT_EQ(envelope.payload(), "");
}

TEST(WsWire, ClientEnvelopeCarriesVersionOneAndItsFields)
{
    // The version is not an argument: encodeEnvelope writes 1 itself, and decoding gives back the
    // other four values unchanged.
    const auto envelope = decodeEnvelope(encodeEnvelope("msg.read", "c1-0", 1733900000000, "x"));
    EXPECT_EQ(envelope.ver(), 1u);
    EXPECT_EQ(envelope.type(), "msg.read");
    EXPECT_EQ(envelope.requestid(), "c1-0");
    EXPECT_EQ(envelope.ts(), 1733900000000);
    EXPECT_EQ(envelope.payload(), "x");
}

TEST(WsWire, MentionsAreOneFieldTenPerEntry)
{
    im::v1::ChatMessage none;
    none.set_conversationid("c");
    // An empty repeated field takes no bytes at all, so the conversation id is the whole message.
    EXPECT_EQ(none.SerializeAsString(), lengthField(1, "c"));

    im::v1::ChatMessage two;
    two.add_mentions("u1");
    two.add_mentions("u2");
    // Field 10, wire type 2 is the byte 0x52.
    EXPECT_EQ(two.SerializeAsString(), "\x52\x02u1\x52\x02u2");
}

TEST(WsWire, SeqAboveSignedRangeSurvives)
{
    im::v1::MsgRead read;
    // This is 18446744073709551615, about twice the largest signed 64-bit value. Passing through a
    // signed type would turn it into -1.
    read.set_seq(std::numeric_limits<std::uint64_t>::max());
    im::v1::MsgRead back;
    ASSERT_TRUE(back.ParseFromString(read.SerializeAsString()));
    EXPECT_EQ(back.seq(), std::numeric_limits<std::uint64_t>::max());
}

TEST(WsWire, UnknownFieldsAreSkipped)
{
    // Field 15 (varint 7) before the type.
    const std::string bytes = std::string("\x78\x07", 2) + lengthField(2, "kick");
    EXPECT_EQ(decodeEnvelope(bytes).type(), "kick");
}

TEST(WsWire, MalformedBytesAreFormatErrors)
{
    const std::vector<std::string> cases = {
        std::string("\x12\x05pi", 4),                                    // length beyond the end
        std::string("\x12\x02\xff\xfe", 4),                              // type that is not UTF-8
        std::string("\x0f", 1),                                          // field 1 with wire type 7
        std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 11), // endless varint
    };
    for (const auto &bytes : cases)
        EXPECT_THROW(decodeEnvelope(bytes), WsFormatError) << testing::PrintToString(bytes);

    im::v1::Envelope envelope;
    envelope.set_type("msg.ack");
    // The envelope itself is intact and the damage sits one layer down: field 1 of the payload
    // announces 9 bytes and 5 follow. The payload decoder must report it with the same exception
    // type as the envelope decoder.
    envelope.set_payload(std::string("\x0a\x09short", 7));
    EXPECT_THROW(decodePayload<im::v1::MsgAck>(envelope), WsFormatError);
}

TEST(WsWire, JsonObjectsOnly)
{
    // Builds an object with the given number of distinct keys; wideObject(2) is {"k0":0,"k1":0}.
    // It is used to test both sides of the limit, 1024 keys accepted and 1025 refused.
    const auto wideObject = [](int keys) {
        std::string out = "{";
        for (int i = 0; i < keys; ++i)
            out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return out + "}";
    };
    struct Case {
        std::string payload;
        bool decodes;
    };
    // Rejected input gives an empty optional, not an exception. Depth is limited as well: 20
    // arrays inside the object pass and 100 do not, and 100000 must fail in the same ordinary way
    // instead of exhausting the stack.
    const std::vector<Case> cases = {
        {R"({"candidate":"x"})", true},
        {R"({})", true},
        {R"([1,2])", false},
        {R"("text")", false},
        {R"({"a":1} trailing)", false},
        {"{\"a\":\"\xff\"}", false}, // not UTF-8
        {"", false},
        {std::string(100, '{'), false},
        {"{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}", false}, // too deep
        {"{\"a\":" + std::string(20, '[') + std::string(20, ']') + "}", true},
        {"{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
        {wideObject(1024), true},
        {wideObject(1025), false}, // too many keys in one object
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeJsonObject(c.payload).has_value(), c.decodes) << c.payload;
}

TEST(WsWire, CallEventAddsTypeAndRequestId)
{
    im::v1::Envelope envelope;
    envelope.set_type("call.ice");
    envelope.set_requestid("s-9");
    // The payload brings a "type" of its own, which must lose against the envelope's. The ordered
    // JSON keeps insertion order, so the value is replaced in place and "request_id" is appended
    // at the end.
    envelope.set_payload(R"({"candidate":"x","type":"forged"})");
    const auto event = callEventOf(envelope);
    ASSERT_TRUE(event);
    EXPECT_EQ(encodeJson(*event), R"({"candidate":"x","type":"call.ice","request_id":"s-9"})");

    // The two checks differ: "call.error" counts as a call event but not as a call signal, while
    // "call.hangup" is a signal.
    EXPECT_TRUE(isCallEventType("call.error"));
    EXPECT_FALSE(isCallSignalType("call.error"));
    EXPECT_TRUE(isCallSignalType("call.hangup"));
    EXPECT_FALSE(isCallSignalType("msg.send"));
}

TEST(WsWire, JsonWithBrokenUtf8IsEncodedNotThrown)
{
    // A list of pairs that start with a string becomes a JSON object. The library's default dump
    // would throw on the byte 0xff; encodeJson replaces it with U+FFFD, which is EF BF BD in
    // UTF-8.
    nlohmann::ordered_json map = {{"sdp", std::string("a\xff", 2)}};
    EXPECT_EQ(encodeJson(map), "{\"sdp\":\"a\xEF\xBF\xBD\"}");
}

TEST(WsTexts, StatesAndErrors)
{
    const std::vector<std::pair<WsState, const char *>> states = {
        {WsState::idle, "WsState.idle"},
        {WsState::connecting, "WsState.connecting"},
        {WsState::authenticating, "WsState.authenticating"},
        {WsState::ready, "WsState.ready"},
        {WsState::backoff, "WsState.backoff"},
        {WsState::closed, "WsState.closed"},
    };
    for (const auto &[state, text] : states)
        EXPECT_EQ(toString(state), QString::fromUtf8(text));

    // what() returns the whole text as UTF-8, including messages that are not ASCII. The timeout
    // exception is the odd one: it gives its message alone, without a class name.
    EXPECT_STREQ(WsAuthException(10001, QStringLiteral("令牌过期")).what(),
                 "WsAuthException(10001): 令牌过期");
    EXPECT_STREQ(WsKickException(QStringLiteral("other device")).what(),
                 "WsKickException(other device)");
    EXPECT_STREQ(WsDisconnectedException().what(), "WsDisconnectedException");
    EXPECT_STREQ(WsTimeoutException(QStringLiteral("msg.ack timeout")).what(), "msg.ack timeout");
    EXPECT_STREQ(ApiException(20001, QStringLiteral("not a member")).what(),
                 "ApiException(20001): not a member");
}

TEST(WsBackoff, DelaysFollowDoublingWithJitter)
{
    struct Case {
        int attempt;
        double u;
        std::chrono::milliseconds delay;
    };
    // Attempts count from 1. The base of 1000 ms doubles up to 30000 ms and is then multiplied by
    // 0.8 + 0.4 * u: attempt 5 with u = 0.25 gives 16000 * 0.9 = 14400. The cap comes before the
    // jitter, so attempt 6 can reach 36000 ms, rounded from 35999.88.
    const std::vector<Case> cases = {
        {1, 0.5, 1000ms},     {2, 0.5, 2000ms},      {3, 0.5, 4000ms},   {4, 0.5, 8000ms},
        {5, 0.5, 16000ms},    {6, 0.5, 30000ms},     {1, 0.0, 800ms},    {6, 0.0, 24000ms},
        {1, 0.99999, 1200ms}, {6, 0.99999, 36000ms}, {5, 0.25, 14400ms}, {3, 0.75, 4400ms},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wsBackoffDelay(c.attempt, c.u), c.delay) << c.attempt << " " << c.u;
}

} // namespace
