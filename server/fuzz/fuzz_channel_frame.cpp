// Channel fuzz target: every input reaches the server's frame handling on an authenticated
// connection, as a typed frame (first byte picks the type, the rest is its payload) or as raw
// envelope bytes. The callee is online, so call signals are forwarded and written out too.
// Nothing may crash, and every frame the server sends must decode as an envelope.
#include "channel_connection.h"
#include "channel_hub.h"
#include "crypto.h"
#include "jwt.h"
#include "services.h"

#include "im/v1/auth.pb.h"
#include "im/v1/envelope.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace wexa::server;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class FakeConnection : public ChannelConnection
{
public:
    using ChannelConnection::sendFrame;
    void sendFrame(Frame bytes) override
    {
        im::v1::Envelope envelope;
        check(envelope.ParseFromString(*bytes));
    }
    void closeAfterFlush() override { closed = true; }
    bool closed = false;
};

const char *const types[] = {"msg.send",    "msg.read",    "msg.recall", "typing",
                             "call.invite", "call.answer", "call.ice",   "call.reject",
                             "call.hangup", "ping",        "auth.req",   "unknown"};

struct World {
    World()
    {
        // Invalid UTF-8 in string fields is the fuzzer's daily bread, not news.
        google::protobuf::SetLogHandler(nullptr);
        crypto::init();
        Config config;
        config.dev = true;
        context.reset(new ServerContext{config, Database::open(":memory:"), Clock(),
                                        std::string(40, 'k'), "/tmp"});
        services = std::make_unique<Services>(*context);
        auto &db = context->db;
        db.exec("INSERT INTO users(id, wexa_no, phone, password_hash, created_at) VALUES"
                "('ua', 1, '13900000001', 'x', 0), ('ub', 2, '13900000002', 'x', 0)");
        db.exec("INSERT INTO sessions(id, user_id, device_id, platform, name, app_version, "
                "created_at, last_used_at) VALUES('sa', 'ua', 'd', '', '', '', 0, 0), "
                "('sb', 'ub', 'd', '', '', '', 0, 0)");
        db.exec("INSERT INTO conversations(id, type, direct_key, created_at) VALUES"
                "('cd', 'direct', 'ua:ub', 0), ('cg', 'group', NULL, 0)");
        db.exec("INSERT INTO members(conversation_id, user_id, joined_at) VALUES"
                "('cd', 'ua', 0), ('cd', 'ub', 0), ('cg', 'ua', 0), ('cg', 'ub', 0)");
        callee = connect("ub", "sb");
        caller = connect("ua", "sa");
    }

    std::shared_ptr<FakeConnection> connect(const std::string &user, const std::string &session)
    {
        auto connection = std::make_shared<FakeConnection>();
        services->hub.onOpen(connection);
        const auto now = context->clock.nowMs() / 1000;
        const Json claims{{"sub", user},  {"sid", session}, {"did", "d"},
                          {"wexa_no", 1}, {"iat", now},     {"exp", now + 3600}};
        im::v1::AuthRequest auth;
        auth.set_accesstoken(jwt::sign(claims, context->tokenSecret));
        im::v1::Envelope envelope;
        envelope.set_type("auth.req");
        envelope.set_payload(auth.SerializeAsString());
        const auto bytes = envelope.SerializeAsString();
        services->hub.onFrame(connection, bytes);
        check(connection->authenticated);
        return connection;
    }

    // A connection the hub closed (flood, malformed frame) is replaced.
    void reopen(std::shared_ptr<FakeConnection> &connection, const std::string &user,
                const std::string &session)
    {
        if (!connection->closed)
            return;
        services->hub.onClose(connection);
        connection = connect(user, session);
    }

    std::unique_ptr<ServerContext> context;
    std::unique_ptr<Services> services;
    std::shared_ptr<FakeConnection> caller, callee;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static World world;
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::size_t pick = data[0] % 16;
    if (pick < std::size(types)) {
        im::v1::Envelope envelope;
        envelope.set_ver(1);
        envelope.set_type(types[pick]);
        envelope.set_requestid("r1");
        envelope.set_payload(std::string(rest));
        world.services->hub.onFrame(world.caller, envelope.SerializeAsString());
    } else {
        world.services->hub.onFrame(world.caller, rest);
    }
    world.reopen(world.caller, "ua", "sa");
    world.reopen(world.callee, "ub", "sb");
    // Keep the in-memory database small over millions of runs.
    static unsigned runs = 0;
    if (++runs % 4096 == 0)
        world.context->db.exec("DELETE FROM messages; DELETE FROM message_media; "
                               "UPDATE conversations SET last_seq=0");
    return 0;
}
