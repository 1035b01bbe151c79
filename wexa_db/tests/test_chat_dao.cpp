/*
 * Runs ChatDao against a real store and checks each step by reading rows back. Messages are mostly
 * read with plain SQL in a job of their own, so those checks do not depend on the dao's queries,
 * while conversations are read through the dao. Steps within a test build on the rows left by
 * earlier ones, so their order matters. The last tests cover the JSON forms and the companions
 * made from full rows.
 */
#include "db_fixture.h"

#include "json_read.h"

#include <SQLiteCpp/Exception.h>

using namespace wexa::db;
using namespace wexa::db::testing;

namespace
{

class ChatDaoTest : public DbTest
{
protected:
    Message message(const QString &clientMsgId)
    {
        auto rows = runTask(db->run([clientMsgId](DbConnection &c) {
            QList<Message> out;
            auto all = runAllMessages(c);
            for (const auto &m : all) {
                if (m.clientMsgId == clientMsgId)
                    out.push_back(m);
            }
            return out;
        }));
        EXPECT_EQ(rows.size(), 1);
        // The expectation above does not stop the test, so value(0) is used: it yields a default
        // Message when no row matched, where indexing would go out of range.
        return rows.value(0);
    }

    // Static so that it can be handed to db->run as a job and also be called from inside another
    // job.
    static QList<Message> runAllMessages(DbConnection &c)
    {
        // The column numbers below follow this list, 0 to 12; a column added in the middle shifts
        // all later ones.
        auto statement = c.prepare(
            R"(SELECT "client_msg_id", "conversation_id", "msg_id", "sender_id", "seq",)"
            R"( "server_ts", "type", "content", "reply_to", "mentions", "state", "status",)"
            R"( "created_at" FROM "messages" ORDER BY "created_at")");
        QList<Message> rows;
        while (statement->executeStep()) {
            Message m;
            m.clientMsgId = textColumn(*statement, 0);
            m.conversationId = textColumn(*statement, 1);
            if (!statement->isColumnNull(2))
                m.msgId = textColumn(*statement, 2);
            m.senderId = textColumn(*statement, 3);
            // SQLite reads NULL as 0 through getInt64, so without this test a message with no seq
            // would look like one with seq 0.
            if (!statement->isColumnNull(4))
                m.seq = statement->getColumn(4).getInt64();
            if (!statement->isColumnNull(5))
                m.serverTs = statement->getColumn(5).getInt64();
            m.type = statement->getColumn(6).getInt();
            m.content = textColumn(*statement, 7);
            m.replyTo = textColumn(*statement, 8);
            m.mentions = textColumn(*statement, 9);
            m.state = statement->getColumn(10).getInt();
            m.status = textColumn(*statement, 11);
            m.createdAt = statement->getColumn(12).getInt64();
            rows.push_back(m);
        }
        return rows;
    }

    QList<Message> allMessages() { return runTask(db->run(&ChatDaoTest::runAllMessages)); }

    Conversation conv(const QString &id)
    {
        auto row = runTask(dao().conversationById(id));
        EXPECT_TRUE(row.has_value());
        // Falls back to an empty row so that a missing conversation shows up as failed comparisons
        // and not as a bad optional access.
        return row.value_or(Conversation{});
    }
};

TEST_F(ChatDaoTest, MetaValuesAreAbsentEmptyOrReplaced)
{
    EXPECT_EQ(runTask(dao().metaValue("account")), std::nullopt);
    runTask(dao().setMetaValue("account", ""));
    // A stored empty string is a value of its own and must not read back as absent.
    EXPECT_EQ(runTask(dao().metaValue("account")), QString(""));
    runTask(dao().setMetaValue("account", "13800000000"));
    runTask(dao().setMetaValue("account", "alice"));
    EXPECT_EQ(runTask(dao().metaValue("account")), QString("alice"));
    EXPECT_EQ(runTask(dao().metaValue("device_id")), std::nullopt);
}

TEST_F(ChatDaoTest, UpsertConversationInsertsWithDefaultsThenUpdatesOnlyPresentColumns)
{
    runTask(dao().upsertConversation(conversation("c1", "group")));
    Conversation fresh = conv("c1");
    // Compares the whole row, so the defaults of the schema have to agree with the member defaults
    // of Conversation: zero seqs, empty strings and empty optionals.
    EXPECT_EQ(fresh, (Conversation{.id = "c1", .type = "group"}));

    runTask(dao().upsertConversation(ConversationsCompanion{
        .id = QString("c1"), .name = QString("Team"), .lastAt = std::optional<qint64>(5)}));
    // Leaves out name and lastAt, which the previous upsert set; the full comparison below shows
    // that "Team" and 5 survive, along with the type from the insert.
    runTask(dao().upsertConversation(ConversationsCompanion{
        .id = QString("c1"), .ownerId = QString("u9"), .peerWexaNo = std::optional<qint64>(7)}));
    EXPECT_EQ(conv("c1"), (Conversation{.id = "c1",
                                        .type = "group",
                                        .name = "Team",
                                        .ownerId = "u9",
                                        .lastAt = 5,
                                        .peerWexaNo = 7}));

    // A present null clears a nullable column.
    runTask(dao().upsertConversation(
        ConversationsCompanion{.id = QString("c1"), .lastAt = std::nullopt}));
    EXPECT_EQ(conv("c1").lastAt, std::nullopt);
    EXPECT_EQ(runTask(dao().conversationById("missing")), std::nullopt);
    EXPECT_EQ(runTask(dao().allConversations()).size(), 1);
}

TEST_F(ChatDaoTest, NewestMessageColumnsAreSetUnconditionally)
{
    runTask(dao().upsertConversation(conversation("c1")));
    runTask(dao().bumpConversation("c1", 2000, "hi", "u2", 9));
    // Older in both time and seq than the bump before it, yet it wins: lastSeq drops from 9 to 4.
    // No maximum is kept, so a caller that wants one has to compare first.
    runTask(dao().bumpConversation("c1", 1000, "older", "u3", 4));
    Conversation c = conv("c1");
    EXPECT_EQ(c.lastSeq, 4);
    EXPECT_EQ(c.lastAt, 1000);
    EXPECT_EQ(c.lastText, "older");
    EXPECT_EQ(c.lastSenderId, "u3");

    // Takes no seq, so lastSeq stays at 4 while time, text and sender are replaced, here by empty
    // strings for the last two.
    runTask(dao().touchConversation("c1", 3000, "", ""));
    c = conv("c1");
    EXPECT_EQ(c.lastSeq, 4);
    EXPECT_EQ(c.lastAt, 3000);
    EXPECT_EQ(c.lastText, "");

    runTask(dao().setReadSeq("c1", 8));
    // The read position can move back as well, from 8 to 3.
    runTask(dao().setReadSeq("c1", 3));
    EXPECT_EQ(conv("c1").readSeq, 3);

    // Unknown ids change nothing and are no error.
    runTask(dao().bumpConversation("nope", 1, "x", "u", 1));
    runTask(dao().touchConversation("nope", 1, "x", "u"));
    runTask(dao().setReadSeq("nope", 1));
    // The calls for "nope" are plain updates: they did not create a conversation.
    EXPECT_EQ(runTask(dao().allConversations()).size(), 1);
}

TEST_F(ChatDaoTest, OwnMessageGoesFromPendingToSentOrFailed)
{
    runTask(dao().insertPending(pending("c1", "a", 100, R"({"text":"one"})")));
    runTask(dao().insertPending(pending("c1", "b", 200)));
    // Upsert on the client message id: only the present columns change.
    runTask(dao().insertPending(
        MessagesCompanion{.clientMsgId = QString("a"), .content = QString(R"({"text":"edit"})")}));
    Message a = message("a");
    EXPECT_EQ(a.content, R"({"text":"edit"})");
    // Status and createdAt were absent from the second insert, so they keep the values of the
    // first.
    EXPECT_EQ(a.status, "pending");
    EXPECT_EQ(a.seq, std::nullopt);
    EXPECT_EQ(a.createdAt, 100);

    // Returns true only when it turned a pending row into a sent one, so a caller can tell a first
    // acknowledgement from a repeat.
    EXPECT_TRUE(runTask(dao().ackIfPending("a", "m1", 1, 150)));
    a = message("a");
    EXPECT_EQ(a.status, "sent");
    EXPECT_EQ(a.msgId, QString("m1"));
    EXPECT_EQ(a.seq, 1);
    EXPECT_EQ(a.serverTs, 150);
    // The row is already sent, so the same acknowledgement reports no change; an unknown id does
    // the same and is no error.
    EXPECT_FALSE(runTask(dao().ackIfPending("a", "m1", 1, 150)));
    EXPECT_FALSE(runTask(dao().ackIfPending("unknown", "m9", 9, 150)));

    runTask(dao().markFailed("b"));
    EXPECT_EQ(message("b").status, "failed");
    // A failed message is no longer pending, so the conditional form leaves it alone.
    EXPECT_FALSE(runTask(dao().ackIfPending("b", "m2", 2, 300)));
    EXPECT_EQ(message("b").status, "failed");
    // markAcked does not ask for the pending state, so it can move a failed message to sent.
    runTask(dao().markAcked("b", "m2", 2, 300));
    Message b = message("b");
    EXPECT_EQ(b.status, "sent");
    EXPECT_EQ(b.seq, 2);
}

TEST_F(ChatDaoTest, PendingOfListsOnlyPendingOldestFirst)
{
    // Inserted newest first, so the expected order can only come from sorting on createdAt and not
    // from insertion order.
    runTask(dao().insertPending(pending("c1", "late", 300)));
    runTask(dao().insertPending(pending("c1", "early", 100)));
    // With time 50 it would lead the list for "c1" if acknowledged rows were not filtered out.
    // "other" would come even earlier, at 10, if conversations were mixed.
    runTask(dao().insertPending(pending("c1", "acked", 50)));
    runTask(dao().insertPending(pending("c2", "other", 10)));
    runTask(dao().markAcked("acked", "m1", 1, 60));
    QStringList ids;
    for (const Message &m : runTask(dao().pendingOf("c1")))
        ids << m.clientMsgId;
    EXPECT_EQ(ids, QStringList({"early", "late"}));
}

TEST_F(ChatDaoTest, ReceivedDuplicatesAreIgnored)
{
    runTask(dao().insertRemote(remote("c1", "r1", 1, 1000, R"({"text":"first"})")));
    // Same client message id, and same conversation and seq: both ignored.
    runTask(dao().insertRemote(remote("c1", "r1", 2, 2000, R"({"text":"again"})")));
    // The first insert took seq 1 in "c1", so this one collides there even though its client id is
    // new.
    runTask(dao().insertRemote(remote("c1", "other", 1, 3000, R"({"text":"same seq"})")));
    const QList<Message> rows = allMessages();
    ASSERT_EQ(rows.size(), 1);
    // The earlier row is kept as it was; a duplicate does not overwrite its content.
    EXPECT_EQ(rows[0].content, R"({"text":"first"})");
    EXPECT_EQ(rows[0].status, "sent");

    // A row that breaks NOT NULL still fails rather than vanishing.
    EXPECT_THROW(runTask(dao().insertRemote(MessagesCompanion{.clientMsgId = QString("x"),
                                                              .conversationId = QString("c1")})),
                 SQLite::Exception);
}

TEST_F(ChatDaoTest, ApplyRemoteMessageUpdatesTheConversationEvenForADuplicate)
{
    runTask(dao().upsertConversation(conversation("c1")));
    // The preview, seq and time for the conversation are passed apart from the row; the sender
    // comes from the row, here "u2".
    runTask(dao().applyRemoteMessage(remote("c1", "r1", 5, 1000), "hello", 5, 1000));
    Conversation c = conv("c1");
    EXPECT_EQ(c.lastSeq, 5);
    EXPECT_EQ(c.lastAt, 1000);
    EXPECT_EQ(c.lastText, "hello");
    EXPECT_EQ(c.lastSenderId, "u2");

    // The same message again, but with 6 and 1100 for the conversation: the insert is ignored
    // while the conversation update still takes effect.
    runTask(dao().applyRemoteMessage(remote("c1", "r1", 5, 1000), "hello again", 6, 1100));
    EXPECT_EQ(allMessages().size(), 1);
    c = conv("c1");
    EXPECT_EQ(c.lastSeq, 6);
    EXPECT_EQ(c.lastAt, 1100);
    EXPECT_EQ(c.lastText, "hello again");
}

TEST_F(ChatDaoTest, FailedTransactionLeavesNothingBehind)
{
    runTask(dao().upsertConversation(conversation("c1")));
    // Leaves a known text behind, so the last check can tell a rolled back update from one that
    // went through.
    runTask(dao().bumpConversation("c1", 1, "before", "u1", 1));
    // The insert part fails (no content): the conversation update must not happen either.
    MessagesCompanion broken = remote("c1", "r1", 2, 2000);
    broken.content = Value<QString>::absent();
    EXPECT_THROW(runTask(dao().applyRemoteMessage(broken, "after", 2, 2000)), SQLite::Exception);
    EXPECT_EQ(conv("c1").lastText, "before");
}

TEST_F(ChatDaoTest, RecallMaxSeqAndDeletions)
{
    runTask(dao().upsertConversation(conversation("c1")));
    runTask(dao().upsertConversation(conversation("c2")));
    // A conversation without messages gives 0, not an error.
    EXPECT_EQ(runTask(dao().maxSeq("c1")), 0);
    runTask(dao().insertRemote(remote("c1", "r1", 3, 1000)));
    runTask(dao().insertRemote(remote("c1", "r2", 7, 2000)));
    runTask(dao().insertRemote(remote("c2", "r3", 9, 3000)));
    runTask(dao().insertPending(pending("c1", "p1", 4000)));
    // The pending message has no seq and does not count, nor does the 9 in "c2": the maximum of 3
    // and 7 is 7.
    EXPECT_EQ(runTask(dao().maxSeq("c1")), 7);

    // Addressed by the server id, which remote() builds as "m-" plus the client id. The row stays
    // and only its state goes to 1.
    runTask(dao().markRecalled("c1", "m-r2"));
    runTask(dao().markRecalled("c2", "m-r1")); // wrong conversation: no change
    EXPECT_EQ(message("r2").state, 1);
    EXPECT_EQ(message("r1").state, 0);

    runTask(dao().deleteMessage("r1"));
    // Four messages were stored: r1, r2, r3 and p1. Deleting r1 leaves three.
    EXPECT_EQ(allMessages().size(), 3);
    // Removes r2 and the pending p1, so only r3 in "c2" is left; the conversation "c1" itself
    // stays.
    runTask(dao().deleteMessages("c1"));
    EXPECT_EQ(allMessages().size(), 1);
    EXPECT_TRUE(runTask(dao().conversationById("c1")).has_value());

    // Unlike deleteMessages, this removes the conversation row together with its messages, here
    // r3.
    runTask(dao().deleteConversation("c2"));
    EXPECT_TRUE(allMessages().isEmpty());
    EXPECT_EQ(runTask(dao().conversationById("c2")), std::nullopt);
    runTask(dao().deleteConversation("never-stored"));
    EXPECT_EQ(runTask(dao().allConversations()).size(), 1);
}

struct SearchCase {
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    QString conversation; // empty: searchAllMessages
    QString text;
    QStringList expected; // client ids, newest first
};

class SearchTest : public ChatDaoTest, public ::testing::WithParamInterface<SearchCase>
{
};

// Stores nine messages of several types in two conversations, each with its own createdAt, so
// newest first has exactly one right order for every case.
TEST_P(SearchTest, MatchesContentWithLike)
{
    runTask(dao().insertRemote(remote("c1", "abc", 1, 1000, R"({"text":"xabcx"})")));
    runTask(dao().insertRemote(remote("c1", "upper", 2, 2000, R"({"text":"ABC"})")));
    runTask(dao().insertRemote(remote("c1", "image", 3, 3000, R"({"text":"abc"})", 2)));
    runTask(dao().insertRemote(remote("c2", "voice", 4, 4000, R"({"text":"abc"})", 3)));
    runTask(dao().insertRemote(remote("c2", "video", 5, 5000, R"({"text":"abc"})", 6)));
    runTask(dao().insertRemote(remote("c2", "file", 6, 6000, R"({"name":"a_c 100%"})", 4)));
    runTask(dao().insertRemote(remote("c2", "quote", 7, 7000, R"({"text":"it's"})", 1)));
    runTask(dao().insertRemote(remote("c2", "cjk", 8, 8000, R"({"text":"你好ABC"})", 5)));
    // Inserted last but dated 2500, so it belongs between "upper" at 2000 and "image" at 3000.
    runTask(dao().insertPending(pending("c1", "pend", 2500, R"({"text":"abcd"})")));

    const SearchCase &param = GetParam();
    const QList<Message> found =
        param.conversation.isEmpty()
            ? runTask(dao().searchAllMessages(param.text))
            : runTask(dao().searchMessages(param.conversation, param.text));
    QStringList ids;
    for (const Message &m : found)
        ids << m.clientMsgId;
    EXPECT_EQ(ids, param.expected);
}

// The search in one conversation covers all types, while the search over all leaves out types 2
// and 6. For "abc" in "c1" the times 3000, 2500, 2000 and 1000 give image, pend, upper, abc. ASCII
// letters match in either case, so "ABC" is found too. "_" and "%" in the text keep their LIKE
// meaning: "a%0" finds only "a_c 100%", the one content in "c2" with a 0 after an a.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchTest,
    ::testing::Values(
        SearchCase{"OneConversationAnyType", "c1", "abc", {"image", "pend", "upper", "abc"}},
        SearchCase{"AllSkipsImagesAndVideos", "", "abc", {"cjk", "voice", "pend", "upper", "abc"}},
        SearchCase{
            "UnderscoreIsAWildcard", "", "a_c", {"cjk", "file", "voice", "pend", "upper", "abc"}},
        SearchCase{"PercentIsAWildcard", "c2", "a%0", {"file"}},
        SearchCase{"NonAsciiWithFoldedAscii", "", "你好abc", {"cjk"}},
        SearchCase{"QuoteIsPlainText", "", "it's", {"quote"}},
        SearchCase{"InjectionIsPlainText", "", "' OR 1=1 --", {}},
        SearchCase{"OtherConversationOnly", "c2", "abc", {"cjk", "video", "voice"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChatDaoTest, SearchResultsAreCapped)
{
    // Its content has no "hit", so it must not turn up in the results.
    runTask(dao().insertRemote(remote("c1", "seed", 0, 1, "{}")));
    // All rows go in through one prepared statement in a single job, so the loop does not cost 250
    // separate jobs.
    runTask(db->run([](DbConnection &c) {
        auto statement = c.prepare(
            R"(INSERT INTO "messages" ("client_msg_id", "conversation_id", "sender_id", "seq",)"
            R"( "server_ts", "content", "created_at") VALUES (?, ?, 'u', ?, ?, '{"text":"hit"}', ?))");
        for (int i = 1; i <= 250; ++i) {
            bindText(*statement, 1, QString("h%1").arg(i));
            // Odd numbers go to "c1" and even ones to "c2", 125 each, so even a single
            // conversation holds more than its limit of 100.
            bindText(*statement, 2, i % 2 ? "c1" : "c2");
            statement->bind(3, i);
            statement->bind(4, 1000 + i);
            statement->bind(5, 1000 + i);
            statement->exec();
            // SQLite refuses new bindings on a statement that has been stepped, so it must be
            // reset before the next turn.
            statement->reset();
        }
    }));
    // 250 messages match, but the search over all conversations stops at 50, and the cut drops the
    // oldest: "h250" comes first.
    EXPECT_EQ(runTask(dao().searchAllMessages("hit")).size(), 50);
    EXPECT_EQ(runTask(dao().searchAllMessages("hit")).first().clientMsgId, "h250");
    const QList<Message> inOne = runTask(dao().searchMessages("c1", "hit"));
    ASSERT_EQ(inOne.size(), 100);
    // The newest odd number up to 250 is 249.
    EXPECT_EQ(inOne.first().clientMsgId, "h249");
}

} // namespace

namespace
{

TEST(Rows, JsonFormsAndCompanionsRoundTrip)
{
    // The seq is 2^53 + 1, which a double cannot hold, so the round trip fails if the number ever
    // passes through floating point. The name checks text outside ASCII.
    const Conversation conversation{.id = "c1",
                                    .type = "group",
                                    .name = "团队",
                                    .lastSeq = 9007199254740993,
                                    .lastAt = std::nullopt,
                                    .peerWexaNo = 10001};
    const auto json = conversation.toJson();
    EXPECT_EQ(json.begin().key(), "id");
    // at() throws on a missing key, so this also shows that an empty optional is written out as a
    // null.
    EXPECT_TRUE(json.at("lastAt").is_null());
    EXPECT_EQ(json.at("ownerId"), "");
    EXPECT_EQ(Conversation::fromJson(json), conversation);

    const Message message{.clientMsgId = "k",
                          .conversationId = "c1",
                          .senderId = "u",
                          .seq = 3,
                          .content = R"({"text":"hi"})",
                          .createdAt = 5};
    EXPECT_EQ(Message::fromJson(message.toJson()), message);
    auto broken = message.toJson();
    // seq may be null, but its key is still required, so removing it must throw where a null would
    // be accepted.
    broken.erase("seq");
    EXPECT_THROW(Message::fromJson(broken), wexa::FormatError);
    broken = message.toJson();
    // A number given as text is rejected, not converted.
    broken["type"] = "1";
    EXPECT_THROW(Message::fromJson(broken), wexa::FormatError);
    EXPECT_EQ(MetaData::fromJson(MetaData{"k", "v"}.toJson()), (MetaData{"k", "v"}));
}

class CompanionTest : public DbTest
{
};

TEST_F(CompanionTest, FullRowsStoreAndReadBackUnchanged)
{
    const Conversation conversation{.id = "c1",
                                    .type = "direct",
                                    .lastSeq = 4,
                                    .lastAt = 7,
                                    .peerUserId = "u2",
                                    .peerWexaNo = 42,
                                    .peerAccount = "bob"};
    // of() marks every column as present, so this insert writes the empty optionals and zeros too
    // and leaves nothing to the schema's defaults.
    runTask(dao().upsertConversation(ConversationsCompanion::of(conversation)));
    EXPECT_EQ(runTask(dao().conversationById("c1")), conversation);

    // The text fields all hold different values, so two of them swapped in MessagesCompanion::of
    // or in the column order would show up in the comparison.
    const Message message{.clientMsgId = "k",
                          .conversationId = "c1",
                          .msgId = "m",
                          .senderId = "u2",
                          .seq = 4,
                          .serverTs = 7,
                          .type = 4,
                          .content = R"({"name":"a.txt"})",
                          .replyTo = "r",
                          .mentions = R"(["u1"])",
                          .state = 1,
                          .status = "sent",
                          .createdAt = 6};
    runTask(dao().insertRemote(MessagesCompanion::of(message)));
    // An empty search text matches every message of the conversation, which makes the search a way
    // to read the row back through the dao.
    EXPECT_EQ(runTask(dao().searchMessages("c1", "")), QList<Message>{message});
}

} // namespace
