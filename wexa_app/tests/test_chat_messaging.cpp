// Two and three chat services against a real wexa-server: messages both ways, acks, pushes,
// the own echo of another device, notifications, read marks, typing and presence.
#include "test_chat_fixture.h"

#include <gmock/gmock.h>

using namespace wexa;
using namespace wexa::testing;

namespace
{

class ChatMessaging : public ChatServiceTest
{
};

TEST_F(ChatMessaging, DirectMessagesBothWaysAreAckedPushedAndEchoedToOwnDevices)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    auto a1 = openClient(alice, alice.auth);
    auto a2 = openClient(alice); // Alice's second device
    auto b = openClient(bob, bob.auth);
    ASSERT_TRUE(a1->waitReady() && a2->waitReady() && b->waitReady());

    const QString conv = directOf(*a1, bob);
    const QString fromAlice = sendText(*a1, conv, "你好 Bob");
    const auto sent = a1->message(conv, fromAlice);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, "sent");
    ASSERT_TRUE(sent->seq && sent->msgId);

    // Bob gets the push, stores the conversation he did not know, and is notified.
    ASSERT_TRUE(hasText(*b, conv, "你好 Bob"));
    const auto atBob = b->message(conv, fromAlice);
    ASSERT_TRUE(atBob);
    EXPECT_EQ(atBob->seq, sent->seq);
    EXPECT_EQ(atBob->msgId, sent->msgId);
    EXPECT_EQ(atBob->senderId, alice.auth.user.id);
    ASSERT_TRUE(waitUntil([&] { return b->notifications.size() == 1; }));
    EXPECT_EQ(b->notifications[0].second, "你好 Bob");
    ASSERT_TRUE(waitUntil([&] { return b->conversation(conv).has_value(); }));
    EXPECT_EQ(b->conversation(conv)->peerUserId, alice.auth.user.id);

    // Alice's other device stores her own message as sent, without a notification.
    ASSERT_TRUE(hasText(*a2, conv, "你好 Bob"));
    EXPECT_EQ(a2->message(conv, fromAlice)->status, "sent");
    EXPECT_TRUE(a2->notifications.isEmpty());

    // Bob answers; both of Alice's devices get it once.
    const QString fromBob = sendText(*b, conv, "hi Alice");
    EXPECT_EQ(b->message(conv, fromBob)->status, "sent");
    ASSERT_TRUE(hasText(*a1, conv, "hi Alice"));
    ASSERT_TRUE(hasText(*a2, conv, "hi Alice"));
    EXPECT_EQ(countText(*a1, conv, "hi Alice"), 1);
    const auto row = a1->conversation(conv);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->lastText, "hi Alice");
    EXPECT_EQ(row->lastSenderId, bob.auth.user.id);
    EXPECT_EQ(row->lastSeq, *b->message(conv, fromBob)->seq);
    EXPECT_GT((*a1)->unreadOf(*row), 0);
    runTask((*a1)->markRead(conv, row->lastSeq));
    EXPECT_EQ((*a1)->unreadOf(*a1->conversation(conv)), 0);
}

TEST_F(ChatMessaging, GroupMessagesReachEveryMemberAndNotificationsFollowTheRules)
{
    const TestUser alice = registerUser("Alice");
    const TestUser bob = registerUser("Bob");
    const TestUser carol = registerUser("Carol");
    auto a = openClient(alice, alice.auth);
    auto b = openClient(bob, bob.auth);
    auto c = openClient(carol, carol.auth);
    ASSERT_TRUE(a->waitReady() && b->waitReady() && c->waitReady());

    const QString group =
        runTask((*a)->createGroup("周末", QStringList{bob.auth.user.id, carol.auth.user.id}));
    EXPECT_EQ((*a)->membersOf(group).size(), 3);
    ASSERT_TRUE(a->conversation(group));
    EXPECT_EQ(a->conversation(group)->type, "group");

    sendText(*a, group, "hello all");
    ASSERT_TRUE(hasText(*b, group, "hello all"));
    ASSERT_TRUE(hasText(*c, group, "hello all"));
    // Carol may not have the group stored yet (the title then falls back to "新消息"); once the
    // list is refreshed, her next notification carries the group's name.
    ASSERT_TRUE(waitUntil([&] { return c->notifications.size() == 1; }));
    EXPECT_THAT(c->notifications[0].first, ::testing::AnyOf(QString("新消息"), QString("周末")));
    EXPECT_EQ(c->notifications[0].second, QString("hello all"));
    ASSERT_TRUE(waitUntil([&] { return c->conversation(group).has_value(); }));
    sendText(*a, group, "second");
    ASSERT_TRUE(waitUntil([&] { return c->notifications.size() == 2; }));
    EXPECT_EQ(c->notifications[1], std::make_pair(QString("周末"), QString("second")));

    // No notification for the conversation on screen, nor for a system text.
    const QObject screen;
    (*c)->setActiveConversation(&screen, group);
    sendText(*b, group, "seen on screen");
    runTask((*b)->sendSystemText(group, "通话时长 00:05"));
    ASSERT_TRUE(hasText(*c, group, "seen on screen"));
    ASSERT_TRUE(hasText(*c, group, "通话时长 00:05"));
    ASSERT_TRUE(hasText(*a, group, "通话时长 00:05"));
    EXPECT_EQ(c->notifications.size(), 2);
    // Alice sees Bob's text but not the system text as a notification.
    ASSERT_TRUE(waitUntil([&] { return a->notifications.size() == 1; }));
    EXPECT_EQ(a->notifications[0].second, "seen on screen");

    // Member names come from the conversation cache.
    EXPECT_EQ((*c)->memberName(bob.auth.user.id), "Bob");
    EXPECT_EQ((*c)->memberName("nobody"), "nobody");
    EXPECT_EQ((*c)->commonGroups(bob.auth.user.id).size(), 1);
}

TEST_F(ChatMessaging, ReadMarksTypingAndPresenceReachTheOtherSide)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);
    const QString id = sendText(*a, conv, "read me");
    ASSERT_TRUE(hasText(*b, conv, "read me"));
    const qint64 seq = *a->message(conv, id)->seq;

    // Bob reads: Alice's peerRead rises; Bob's own read mark is stored.
    runTask((*b)->markRead(conv, seq));
    EXPECT_EQ(b->conversation(conv)->readSeq, seq);
    ASSERT_TRUE(waitUntil([&] { return (*a)->peerRead().value().value(conv) == seq; }));

    // Alice reading Bob's answer on her second device is not the peer reading.
    auto a2 = openClient(alice);
    ASSERT_TRUE(a2->waitReady());
    const QString answer = sendText(*b, conv, "answer");
    ASSERT_TRUE(hasText(*a2, conv, "answer"));
    ASSERT_TRUE(hasText(*a, conv, "answer"));
    runTask((*a2)->markRead(conv, *b->message(conv, answer)->seq));
    ASSERT_TRUE(waitUntil(
        [&] { return (*b)->peerRead().value().value(conv) == *b->message(conv, answer)->seq; }));
    EXPECT_EQ((*a)->peerRead().value().value(conv), seq);

    // Typing shows on the other side and expires on its own.
    (*b)->sendTyping(conv);
    ASSERT_TRUE(waitUntil([&] { return (*a)->typing().value().contains(conv); }));
    EXPECT_EQ((*a)->typing().value().value(conv)->userId, bob.auth.user.id);
    EXPECT_FALSE((*b)->typing().value().contains(conv));
    ASSERT_TRUE(waitUntil([&] { return !(*a)->typing().value().contains(conv); }, 15000));

    // Bob going away is seen as presence.
    closeClient(*b);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto presence = (*a)->presence().value();
            return presence.contains(bob.auth.user.id) && !presence.value(bob.auth.user.id);
        },
        15000));
}

} // namespace
