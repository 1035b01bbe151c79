/*
 * Holds the message search index to the answers of a plain scan, which serves as the reference. A
 * repeatable corpus of mixed scripts and JSON contents is stored through the dao, the tests wait
 * until the index is built and its change notes are folded in, and then both searches run for the
 * same queries and their ordered ids are compared. One test does this on an untouched corpus, one
 * after each of a chain of changes, and one after the index's own tables were dropped or emptied
 * behind its back.
 */
#include "db_fixture.h"
#include "message_search.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <string>
#include <vector>

using namespace wexa::db;
using namespace wexa::db::testing;
using namespace Qt::StringLiterals;

namespace
{

// Times in the corpus count up from here. The raw INSERT further down spells out 1700000000950,
// which is kBase + 950, so the two must change together.
constexpr qint64 kBase = 1'700'000'000'000;

// Pieces of text the corpus is made of: Chinese, Latin in several cases, letters LIKE does not
// fold, emoji (with modifiers and flags), JSON's escapes and LIKE's own wildcards.
const QStringList kFragments = {
    u"你好"_s,      u"你"_s,         u"好的"_s,     u"世界"_s,    u"中文输入法"_s, u"谢谢你"_s,
    u"喂"_s,        u"你好世界"_s,   u"日本語の"_s, u"한국어"_s,  u"Hello"_s,      u"HELLO"_s,
    u"hello"_s,     u"hELLo"_s,      u"straße"_s,   u"STRASSE"_s, u"École"_s,      u"école"_s,
    u"ÉCOLE"_s,     u"Ärger"_s,      u"ärger"_s,    u"😀"_s,       u"😀😀"_s,         u"👍🏽"_s,
    u"🇨🇳"_s,        u"a_c"_s,        u"abc"_s,      u"ABC"_s,     u"100%"_s,       u"50_50"_s,
    u"new\nline"_s, u"say \"hi\""_s, u"back\\"_s,   u"K\u212A"_s, u"ǅemal"_s,      u"Σίσυφος"_s,
    u"ΣΊΣΥΦΟΣ"_s,   u"\uFB01ne"_s,   u"Ａ全角"_s,   u"ａ"_s,      u"ⓐⒶ"_s,         u"İstanbul"_s,
    u"ı"_s,         u"ab"_s,         u"b"_s,        u"x"_s,       u" "_s,          u"text"_s,
    u"}"_s,         u"{"_s,          u"\""_s,       u"你好!"_s,   u"te\u0301xt"_s, u"Z"_s,
};

// A small deterministic generator, so that every run builds the same corpus.
struct Dice {
    quint32 state = 12345;
    int next(int bound)
    {
        // The unsigned 32-bit arithmetic wraps by definition, so the sequence is the same on every
        // platform. The low bits of such a generator repeat after short periods, hence the shift
        // by 8 before the remainder is taken. The result lies in 0 to bound - 1, and bound must be
        // above zero.
        state = state * 1103515245u + 12345u;
        return int((state >> 8) % quint32(bound));
    }
};

QString jsonOf(const QJsonObject &object)
{
    // Compact JSON keeps letters such as 你 as they are but escapes quotes, backslashes and line
    // breaks. A line break in a text is therefore stored as a backslash and an n, which is what
    // the query "\\n" looks for.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString textOf(Dice &dice)
{
    // The empty separator lets two fragments run together, so a match can span their border: "😀😀"
    // followed by "😀" gives the "😀😀😀" that queries() asks for and no single fragment holds.
    static const QStringList separators = {u""_s, u" "_s, u","_s, u"\n"_s};
    QString text;
    const int pieces = 1 + dice.next(4);
    for (int i = 0; i < pieces; ++i) {
        if (i)
            text += separators[dice.next(separators.size())];
        text += kFragments[dice.next(kFragments.size())];
    }
    return text;
}

// The content of message i of the given type, laid out as the app stores it; now and then bare
// text (an older or foreign sender) or nothing at all.
QString contentOf(Dice &dice, int i, int type)
{
    // Of the numbers that leave 5 when divided by 17, every second one gets an empty content and
    // the others a bare fragment: 5 and 39 are empty, 22 and 56 are bare. Neither is JSON, so both
    // searches must cope with contents that do not parse.
    if (i % 17 == 5)
        return i % 34 == 5 ? QString() : kFragments[dice.next(kFragments.size())];
    switch (type) {
    case 2:
    case 6:
        return jsonOf({{"file_id", QStringLiteral("media-%1").arg(i)}, {"w", 640}});
    case 3:
        return jsonOf({{"file_id", QStringLiteral("voice-%1").arg(i)}, {"duration_ms", 1200}});
    case 4:
        return jsonOf({{"file_id", QStringLiteral("file-%1").arg(i)}, {"name", textOf(dice)}});
    default:
        return jsonOf({{"text", textOf(dice)}});
    }
}

// Every fragment, its first one and two characters, and its upper and lower case forms, and
// patterns with LIKE's wildcards or JSON's punctuation.
QStringList queries()
{
    QStringList all = {u"%"_s,     u"_"_s,           u"%%"_s,      u"a%c"_s, u"你%界"_s,
                       u"h_llo"_s, u"\"}"_s,         u"\":\""_s,   u"\\n"_s, u"xyz"_s,
                       u"😀😀😀"_s,   u"text\":\"你"_s, u"ß"_s,       u"É"_s,   u"é"_s,
                       u"Σ"_s,     u"σ"_s,           u"file_id"_s, u"ia-"_s, u"\u212A"_s,
                       u"k"_s,     u"\U0001F3FD"_s};
    for (const QString &fragment : kFragments) {
        // Prefixes are cut by code point, since cutting the UTF-16 string could split a surrogate
        // pair. They may still split what a reader sees as one character: the first point of "👍🏽"
        // is the thumb without its skin tone, and that of a flag is half the flag. A fragment of
        // one point yields itself twice, which removeDuplicates() clears up.
        const std::u32string points = fragment.toStdU32String();
        all << fragment << fragment.toUpper() << fragment.toLower()
            << QString::fromStdU32String(points.substr(0, 1))
            << QString::fromStdU32String(points.substr(0, 2));
    }
    all.removeDuplicates();
    return all;
}

// Texts the index must answer itself (the corpus holds each of them).
const QStringList kLookedUp = {u"你好"_s,  u"你"_s,    u"世界"_s, u"😀"_s, u"hello"_s,
                               u"HELLO"_s, u"École"_s, u"ab"_s,   u"}"_s, u"中文输入法"_s};

QStringList idsOf(const QList<Message> &messages)
{
    QStringList ids;
    for (const Message &message : messages)
        ids << message.clientMsgId;
    return ids;
}

class MessageSearchTest : public DbTest
{
protected:
    // Stores the corpus: received messages of three conversations (times shared by neighbours,
    // so that ties are broken as the scan breaks them) and a few pending own messages.
    void storeCorpus(int count, int firstId = 0)
    {
        // Shifting the seed by firstId gives a second corpus other texts than the first, while
        // each of them stays the same from run to run.
        Dice dice;
        dice.state += quint32(firstId);
        for (const char *id : {"c1", "c2", "c3"})
            runTask(dao().upsertConversation(conversation(id)));
        QList<ArrivedMessage> byConversation[3];
        for (int i = firstId; i < firstId + count; ++i) {
            // Type and conversation both follow from i, so they are linked: c1 gets types 1 and 4,
            // c2 gets 2 and 5, c3 gets 3 and 6. For i = 7 that is type 2 in c2, with seq 1 + 7 / 3
            // = 3 and time kBase + 1. Four neighbours share a time, so i = 4 and i = 7 tie within
            // c2. Tests that name a row such as r4 or r7 rely on this arithmetic.
            const int type = 1 + i % 6;
            const QString content = contentOf(dice, i, type);
            const QString conversationId = QStringLiteral("c%1").arg(1 + i % 3);
            // Pending rows are queued at once, while received ones are collected and applied per
            // conversation after the loop. The seq a pending row would have had is left as a gap.
            if (i % 23 == 0) {
                MessagesCompanion row =
                    pending(conversationId, QStringLiteral("p%1").arg(i), kBase + i / 4, content);
                row.type = type;
                runTask(dao().queuePending(row, QString()));
                continue;
            }
            byConversation[i % 3].append({remote(conversationId, QStringLiteral("r%1").arg(i),
                                                 1 + i / 3, kBase + i / 4, content, type),
                                          QString(), Arrival::Remote});
        }
        for (int c = 0; c < 3; ++c)
            runTask(dao().applyArrivals(QStringLiteral("c%1").arg(c + 1), byConversation[c]));
    }

    bool indexed() { return runTask(dao().messageSearchIndexed(), 60000); }

    bool notesFolded()
    {
        return runTask(db->run([](DbConnection &c) {
            // Counts the notes of changed rows still waiting to be worked into the index; zero
            // means that upkeep has caught up.
            auto query = c.query(R"(SELECT COUNT(*) FROM "message_search_changes")");
            query->step();
            return query->int64(0) == 0;
        }));
    }

    void waitForIndex()
    {
        // Both conditions are needed: an index that is already built can still have notes
        // outstanding from later changes.
        ASSERT_TRUE(waitUntil([&] { return indexed() && notesFolded(); }, 60000));
    }

    // For each query, all conversations' listed types, one conversation's messages and a short
    // page: the index's answer, where it gives one, is the scan's.
    // When lookedUpFound, the corpus holds each of kLookedUp.
    void expectIndexAgreesWithScan(const QStringList &texts, const std::string &stage,
                                   bool lookedUpFound = false)
    {
        for (const QString &text : texts) {
            const std::vector<MessageSearch> searches = {
                {.text = text, .listedTypesOnly = true, .limit = 50},
                {.text = text, .conversationId = QStringLiteral("c2"), .limit = 100},
                {.text = text, .limit = 3},
            };
            for (const MessageSearch &search : searches) {
                // Both searches run in one callback on one connection, back to back, so that they
                // are asked about the same stored rows.
                const auto [fromIndex, fromScan] = runTask(db->run([search](DbConnection &c) {
                    return std::pair(searchIndexed(c, search), searchScanned(c, search));
                }));
                const std::string what = stage + ": \"" + text.toStdString() + "\" in " +
                                         search.conversationId.value_or("all").toStdString() +
                                         ", limit " + std::to_string(search.limit);
                // An empty optional means that the index declines the query, which is allowed for
                // other texts but not for those in kLookedUp. Without this check an index that
                // declined everything would pass, as there would be nothing to compare. The scan
                // must find something too when lookedUpFound is set, or two empty lists would
                // count as agreement.
                if (kLookedUp.contains(text)) {
                    ASSERT_TRUE(fromIndex.has_value()) << what;
                    EXPECT_TRUE(!lookedUpFound || !fromScan.isEmpty()) << what;
                }
                if (fromIndex) {
                    // The lists are compared in order, so a different sorting, or a short page cut
                    // at another place, fails as well as a missing or extra message.
                    EXPECT_EQ(idsOf(*fromIndex), idsOf(fromScan)) << what;
                }
            }
        }
    }
};

TEST_F(MessageSearchTest, IndexAnswersAsTheScanOnAMixedCorpus)
{
    storeCorpus(900);
    waitForIndex();
    expectIndexAgreesWithScan(queries(), "corpus", true);
    // The store's own search gives the same.
    EXPECT_EQ(idsOf(runTask(dao().searchAllMessages(u"你好"_s))),
              idsOf(runTask(db->run([](DbConnection &c) {
                  return searchScanned(c,
                                       {.text = u"你好"_s, .listedTypesOnly = true, .limit = 50});
              }))));
}

TEST_F(MessageSearchTest, IndexFollowsEveryKindOfChange)
{
    storeCorpus(300);
    waitForIndex();
    const QStringList texts =
        kLookedUp + QStringList{u"新内容"_s, u"新"_s, u"edited"_s, u"ÉCOLE"_s};
    auto edited = [](const QString &text) { return jsonOf({{"text", text}}); };
    struct Change {
        const char *name;
        std::function<void()> apply;
    };
    // The changes build on one another and must keep their order: n3 is stored by one step and
    // deleted by the next, which stores n4 for the step after it. A new step must not remove rows
    // that a later one still needs.
    const std::vector<Change> changes = {
        {"received",
         [&] {
             runTask(dao().applyRemoteMessage(
                 remote("c2", "n1", 900, kBase + 900, edited(u"新内容 你好"_s)), QString(), 900,
                 kBase + 900));
         }},
        {"queued and edited",
         [&] {
             // Both calls use the id n2, with a different text each time. Searches for "你" and "新"
             // then show whether the index follows the second text.
             runTask(dao().queuePending(pending("c2", "n2", kBase + 901, edited(u"hello 你"_s)),
                                        QString()));
             runTask(dao().insertPending(pending("c2", "n2", kBase + 901, edited(u"edited 新"_s))));
         }},
        {"edited twice before upkeep",
         [&] {
             // Both updates are made in one callback, so r1 changes twice in quick succession.
             // Only the second text counts in the end: "École" must not find r1 through the first
             // one, while "世界" and "edited" must.
             runTask(db->run([&](DbConnection &c) {
                 for (const char *text : {"第一 École", "第二 世界 edited"}) {
                     auto statement = c.prepare(
                         R"(UPDATE "messages" SET "content" = ? WHERE "client_msg_id" = 'r1')");
                     bindText(*statement, 1, edited(QString::fromUtf8(text)));
                     statement->exec();
                 }
             }));
         }},
        {"recalled", [&] { runTask(dao().markRecalled("c2", "m-r4")); }},
        {"deleted", [&] { runTask(dao().deleteMessage("r7")); }},
        {"deleted, then its rowid stored again",
         [&] {
             runTask(dao().deleteMessage("n1"));
             runTask(
                 dao().applyRemoteMessage(remote("c2", "n3", 903, kBase + 903, edited(u"新 ab"_s)),
                                          QString(), 903, kBase + 903));
         }},
        // SQLite gives a new row the rowid after the highest stored one: the newest row's again.
        {"the newest deleted, and its rowid stored again at once",
         [&] {
             // The old and new texts differ on purpose: n3 held "新 ab" and n4 holds "新 reused 😀".
             // Whatever the index kept for n3 must not make a search for "ab" return n4.
             runTask(dao().deleteMessage("n3"));
             runTask(dao().applyRemoteMessage(
                 remote("c2", "n4", 904, kBase + 904, edited(u"新 reused 😀"_s)), QString(), 904,
                 kBase + 904));
         }},
        {"the newest deleted, folded in, then its rowid stored again",
         [&] {
             runTask(dao().deleteMessage("n4"));
             // Waiting here has the deletion worked in before the rowid is used again. In the step
             // before, the deletion and the new row follow each other without a pause.
             waitForIndex();
             runTask(dao().applyRemoteMessage(
                 remote("c2", "n5", 905, kBase + 905, edited(u"新 again 你好"_s)), QString(), 905,
                 kBase + 905));
         }},
        {"history cleared", [&] { runTask(dao().clearHistory("c1", kBase + 2000)); }},
        {"conversation deleted", [&] { runTask(dao().deleteConversation("c3")); }},
        {"written by another build while this one was closed",
         [&] {
             // The app's connection is closed first, and the rows are then written by plain SQL
             // past the dao. The index has to take in o1 although no code of this class stored it.
             db.reset();
             SQLite::Database other(dbPath().toStdString(), SQLite::OPEN_READWRITE);
             other.exec(R"(INSERT INTO "messages" ("client_msg_id", "conversation_id", )"
                        R"("sender_id", "seq", "server_ts", "content", "created_at") VALUES )"
                        R"(('o1', 'c2', 'u3', 950, 1700000000950, '{"text":"新 你好 hello"}', )"
                        R"(1700000000950))");
             other.exec(R"(UPDATE "messages" SET "content" = '{"text":"edited 😀"}' )"
                        R"(WHERE "client_msg_id" = 'r2')");
             other.exec(R"(DELETE FROM "messages" WHERE "client_msg_id" = 'r5')");
             db = std::make_unique<AppDatabase>();
         }},
        {"another user signed in",
         [&] {
             // The file is marked as belonging to u1 before u9 claims it, so that the claim is a
             // change of user. Numbering the new corpus from 5000 keeps its ids apart from those
             // used before.
             runTask(dao().setMetaValue("auth.user_id", "u1"));
             runTask(dao().claimForUser("u9"));
             storeCorpus(40, 5000);
         }},
    };
    for (const Change &change : changes) {
        change.apply();
        // Checked once right after the change, when notes may still be waiting, and again once
        // they are folded in. The texts in kLookedUp must be answered by the index at both points,
        // so pending notes are no excuse to decline them. lookedUpFound stays off because the
        // changes may remove the last match of a text.
        expectIndexAgreesWithScan(texts, std::string(change.name) + ", notes pending");
        waitForIndex();
        expectIndexAgreesWithScan(texts, std::string(change.name) + ", notes folded in");
    }
}

// A file whose rows the index does not know: written before the index existed, or by a build
// whose SQLite has no FTS5 (which drops the triggers and the notes, and leaves the index stale).
TEST_F(MessageSearchTest, IndexIsBuiltForRowsItDoesNotKnow)
{
    // In the second case the triggers go first, so the UPDATE and DELETE that follow leave no
    // notes, while "message_search" keeps its entries for the old contents. Emptying
    // "message_search_state" is then the sign that these entries cannot be relied on.
    struct Case {
        const char *name;
        std::vector<const char *> olderBuild;
    };
    const std::vector<Case> cases = {
        {"from before the index",
         {R"(DROP TRIGGER "message_search_edit")", R"(DROP TRIGGER "message_search_remove")",
          R"(DROP TABLE "message_search")", R"(DROP TABLE "message_search_changes")",
          R"(DROP TABLE "message_search_state")"}},
        {"written without FTS5",
         {R"(DROP TRIGGER "message_search_edit")", R"(DROP TRIGGER "message_search_remove")",
          R"(DROP TABLE "message_search_changes")", R"(DELETE FROM "message_search_state")",
          R"(UPDATE "messages" SET "content" = '{"text":"stale 你好"}' WHERE rowid % 5 = 0)",
          R"(DELETE FROM "messages" WHERE rowid % 7 = 0)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new file, since the one before leaves its corpus and altered
        // tables behind. The database is closed before its file is removed.
        db.reset();
        QFile::remove(dbPath());
        db = std::make_unique<AppDatabase>();
        storeCorpus(2600);
        waitForIndex();
        db.reset();
        {
            // The block closes this second connection before AppDatabase opens the file again.
            SQLite::Database older(dbPath().toStdString(), SQLite::OPEN_READWRITE);
            for (const char *sql : c.olderBuild)
                older.exec(sql);
        }
        db = std::make_unique<AppDatabase>();
        // Until the index is built the scan answers.
        EXPECT_FALSE(runTask(dao().searchAllMessages(u"你好"_s)).isEmpty());
        waitForIndex();
        // "stale" occurs only in the second case, where the UPDATE writes it. In the first both
        // searches must come back empty, which is allowed because the text is not in kLookedUp.
        expectIndexAgreesWithScan(kLookedUp + QStringList{u"stale"_s}, c.name, true);
    }
}

} // namespace
