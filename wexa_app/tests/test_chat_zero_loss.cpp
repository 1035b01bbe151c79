// No message is lost after an offline period, whatever arrives between the reconnection and
// the catch-up: every case ends with every seq the server holds stored exactly once. A relay
// between the client and the real server holds the catch-up's history requests, so that the
// event of each case lands first without any sleep.
#include "tcp_relay.h"
#include "test_chat_fixture.h"

#include "im/v1/message.pb.h"

#include <algorithm>
#include <vector>

using namespace wexa;
using namespace wexa::testing;

namespace
{

// What happens after the reconnection, before the catch-up may run.
enum class Before {
    nothing,
    peerPush,          // the peer sends one more message, pushed at once
    ownSend,           // the user sends and gets the acknowledgement
    malformedThenGood, // one push arrives malformed, the next one whole
    emptyThenGood,     // one push arrives empty, the next one whole
};

struct LossCase {
    const char *name;
    int missed;           // messages the peer sends while the client is offline
    bool newConversation; // ... in a conversation the peer starts meanwhile
    Before before;
};

using SeqIds = std::vector<std::pair<qint64, QString>>;

class ZeroLoss : public ChatServiceTest, public ::testing::WithParamInterface<LossCase>
{
protected:
    // Sends count texts over the client's channel, many in flight at once.
    static void sendMany(TestClient &client, const QString &conv, int count, const QString &prefix)
    {
        constexpr int kInFlight = 50;
        for (int start = 0; start < count; start += kInFlight) {
            std::vector<QCoro::Task<im::v1::MsgAck>> acks;
            for (int i = start; i < std::min(count, start + kInFlight); ++i)
                acks.push_back(client->ws().sendMessage(conv, newClientMsgId(), kTextMessage,
                                                        textContent(prefix + QString::number(i))));
            for (auto &ack : acks)
                runTask(std::move(ack), 30000);
        }
    }

    // The server's whole history of the conversation, read as the given user.
    static SeqIds serverHistory(const TestUser &user, const QString &conv)
    {
        RestClient rest(server->baseUrl());
        SeqIds out;
        qint64 after = 0;
        for (;;) {
            const QList<MessageDto> page = runTask(rest.sync(user.auth.access, conv, after));
            for (const MessageDto &m : page)
                out.emplace_back(m.seq, m.msgId);
            if (page.size() < RestClient::kSyncPageSize)
                return out;
            after = page.last().seq;
        }
    }

    // Every stored row of the conversation that has a seq, in seq order.
    static SeqIds storedHistory(TestClient &client, const QString &conv)
    {
        return runTask(client.db->run([conv](db::DbConnection &c) {
            auto query = c.query(R"(SELECT "seq", "msg_id" FROM "messages" WHERE )"
                                 R"("conversation_id" = ? AND "seq" IS NOT NULL ORDER BY "seq")");
            query->bind(1, conv);
            SeqIds rows;
            while (query->step())
                rows.emplace_back(query->int64(0), query->text(1));
            return rows;
        }));
    }

    // Waits until the store holds exactly what the server holds.
    static void expectEveryServerSeqStoredOnce(TestClient &client, const TestUser &reader,
                                               const QString &conv)
    {
        const SeqIds expected = serverHistory(reader, conv);
        ASSERT_FALSE(expected.empty());
        SeqIds stored;
        const bool same = waitUntil(
            [&] {
                stored = storedHistory(client, conv);
                return stored == expected;
            },
            60000);
        EXPECT_TRUE(same) << "server holds " << expected.size() << " (up to seq "
                          << expected.back().first << "), store holds " << stored.size()
                          << (stored.empty() ? "" : " (up to seq ")
                          << (stored.empty() ? 0 : stored.back().first) << ")";
    }
};

TEST_P(ZeroLoss, EverySeqTheServerHoldsIsStoredExactlyOnce)
{
    const LossCase &param = GetParam();
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    TcpRelay relay(server->port());
    auto a = openClient(alice, alice.auth, relay.baseUrl());
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(a->waitReady() && b->waitReady());
    const QString direct = directOf(*a, bob);
    sendText(*a, direct, "hello");
    ASSERT_TRUE(hasText(*b, direct, "hello"));

    relay.setOnline(false);
    ASSERT_TRUE(waitUntil([&] { return (*a)->wsState().value() != WsState::ready; }));
    const QString conv = param.newConversation
                             ? runTask((*b)->createGroup("while away", {alice.auth.user.id}))
                             : direct;
    sendMany(*b, conv, param.missed, "away ");

    // Back online; the catch-up waits at the relay until this case's event has landed.
    relay.holdRequests("/v1/sync");
    relay.setOnline(true);
    ASSERT_TRUE(a->waitReady(30000));
    ASSERT_TRUE(waitUntil([&] { return relay.held() > 0; }, 30000));
    bool spoiled = false;
    switch (param.before) {
    case Before::nothing:
        break;
    case Before::peerPush:
        sendText(*b, conv, "pushed before the catch-up");
        ASSERT_TRUE(hasText(*a, conv, "pushed before the catch-up"));
        break;
    case Before::ownSend: {
        const QString id = sendText(*a, conv, "sent before the catch-up");
        ASSERT_EQ(a->message(conv, id)->status, "sent");
        break;
    }
    case Before::malformedThenGood:
    case Before::emptyThenGood: {
        const bool empty = param.before == Before::emptyThenGood;
        relay.onServerEnvelope = [&spoiled, empty](im::v1::Envelope &envelope) {
            if (spoiled || envelope.type() != "msg.push")
                return false;
            im::v1::MsgPush push;
            push.ParseFromString(envelope.payload());
            push.mutable_msg()->set_content("\xff\xfe not UTF-8");
            envelope.set_payload(empty ? std::string() : push.SerializeAsString());
            spoiled = true;
            return true;
        };
        sendText(*b, conv, "spoiled on the way");
        sendText(*b, conv, "arrives whole");
        ASSERT_TRUE(hasText(*a, conv, "arrives whole"));
        EXPECT_TRUE(spoiled);
        EXPECT_EQ(countText(*a, conv, "spoiled on the way"), 0);
        break;
    }
    }
    relay.release();

    expectEveryServerSeqStoredOnce(*a, alice, conv);
    if (conv != direct)
        expectEveryServerSeqStoredOnce(*a, alice, direct);
    EXPECT_EQ(a->conversation(conv)->lastSeq, serverHistory(alice, conv).back().first);
    const auto unkeyed = runTask(a->db->run([](db::DbConnection &c) {
        auto query = c.query(R"(SELECT COUNT(*) FROM "messages" WHERE "client_msg_id" = '')");
        query->step();
        return query->int64(0);
    }));
    EXPECT_EQ(unkeyed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroLoss,
    ::testing::Values(LossCase{"PeerPushBeforeCatchUp", 450, false, Before::peerPush},
                      LossCase{"OwnSendBeforeCatchUp", 450, false, Before::ownSend},
                      LossCase{"MalformedPushThenGoodOne", 30, false, Before::malformedThenGood},
                      LossCase{"EmptyPushThenGoodOne", 30, false, Before::emptyThenGood},
                      LossCase{"ConversationCreatedWhileOffline", 250, true, Before::nothing},
                      LossCase{"MoreThanTwoPagesMissed", 450, false, Before::nothing}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
