#include "message_search.h"

#include "db_connection.h"
#include "row_codec.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <QChar>
#include <QStringView>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace wexa::db
{

namespace
{

// No bound on a rowid range.
constexpr qint64 kNoBound = std::numeric_limits<qint64>::max();
// Rows indexed, or change notes folded in, per upkeep step: each step holds the worker for a
// few milliseconds at most.
constexpr int kUpkeepRows = 200;
// More candidates than this and the ordered scan finds the newest matches sooner.
constexpr int kMaxCandidates = 4000;
// Trigrams looked up per search at most: any of them narrow the candidates, LIKE decides.
constexpr size_t kMaxTrigrams = 24;

// Two characters after every content: each character then starts a trigram, so one or two
// characters can be found as the start of an indexed term, even at the end of the content.
constexpr const char *kPadded = R"("content" || char(1, 1))";

// "indexed_upto": rows up to this rowid are in the index (as their notes say); rows above it are
// not yet. No trigger on insert: with one, SQLite stores rows several times slower (the timeline
// indexes are on expressions), and a new row's rowid is above every stored one.
constexpr const char *kCreateState =
    R"(CREATE TABLE IF NOT EXISTS "message_search_state" ()"
    R"("id" INTEGER PRIMARY KEY CHECK ("id" = 1), "indexed_upto" INTEGER NOT NULL))";
// Case folded by the tokenizer (a superset of LIKE's ASCII rule); no positions: the trigrams
// of a text only narrow the candidates.
constexpr const char *kCreateIndex =
    R"(CREATE VIRTUAL TABLE IF NOT EXISTS "message_search" USING fts5()"
    R"("content", content='', columnsize=0, detail=none, tokenize='trigram'))";
// Per changed rowid, the content the index holds for it (NULL: none, a row above the mark) until
// the change is folded in; later changes of the same row keep the first note.
constexpr const char *kCreateChanges =
    R"(CREATE TABLE IF NOT EXISTS "message_search_changes" ()"
    R"("msg_rowid" INTEGER PRIMARY KEY, "old_content" TEXT NULL))";
constexpr const char *kCreateTriggers[] = {
    R"(CREATE TRIGGER IF NOT EXISTS "message_search_edit" AFTER UPDATE OF "content" )"
    R"(ON "messages" WHEN old."content" IS NOT new."content" BEGIN )"
    R"(INSERT OR IGNORE INTO "message_search_changes" ("msg_rowid", "old_content") )"
    R"(VALUES (old.rowid, CASE WHEN old.rowid <= (SELECT "indexed_upto" FROM )"
    R"("message_search_state") THEN old."content" END); )"
    R"(END)",
    // No row is left above the newest one: SQLite gives the next row the rowid after it, and
    // that row must count as new even where deleted rows were indexed.
    R"(CREATE TRIGGER IF NOT EXISTS "message_search_remove" AFTER DELETE ON "messages" BEGIN )"
    R"(INSERT OR IGNORE INTO "message_search_changes" ("msg_rowid", "old_content") )"
    R"(VALUES (old.rowid, CASE WHEN old.rowid <= (SELECT "indexed_upto" FROM )"
    R"("message_search_state") THEN old."content" END); )"
    R"(UPDATE "message_search_state" SET "indexed_upto" = )"
    R"((SELECT COALESCE(MAX(rowid), 0) FROM "messages") WHERE "indexed_upto" > )"
    R"((SELECT COALESCE(MAX(rowid), 0) FROM "messages"); END)",
};
// Earlier forms of the triggers.
constexpr const char *kOldTriggerNames[] = {"message_search_insert", "message_search_update",
                                            "message_search_delete"};
constexpr const char *kTriggerNames[] = {"message_search_edit", "message_search_remove"};
// Per connection: the index's terms with the rows that hold them.
constexpr const char *kCreateTerms =
    R"(CREATE VIRTUAL TABLE IF NOT EXISTS temp."message_search_terms" )"
    R"(USING fts5vocab(main, "message_search", 'instance'))";

bool hasIndex(SQLite::Database &db)
{
    try {
        db.exec(kCreateIndex);
        // Reading it loads the module and the tokenizer.
        SQLite::Statement probe(db, R"(SELECT rowid FROM "message_search" LIMIT 0)");
        probe.executeStep();
        return true;
    } catch (const SQLite::Exception &e) {
        // A damaged file is the opener's to rebuild.
        const int code = e.getErrorCode() & 0xff;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            throw;
        return false;
    }
}

int countOf(SQLite::Database &db, const std::string &sql)
{
    SQLite::Statement query(db, sql);
    return query.executeStep() ? query.getColumn(0).getInt() : 0;
}

qint64 indexedUpto(DbConnection &c, bool *known = nullptr)
{
    auto query = c.query(R"(SELECT "indexed_upto" FROM "message_search_state" WHERE "id" = 1)");
    const bool found = query->step();
    if (known)
        *known = found;
    return found ? query->int64(0) : 0;
}

void exec(DbConnection &c, const std::string &sql, std::initializer_list<qint64> values)
{
    auto statement = c.prepare(sql);
    int index = 0;
    for (const qint64 value : values)
        statement->bind(++index, static_cast<int64_t>(value));
    statement->exec();
}

// Folds in the noted changes of the lowest rowids: what the index holds for them goes, and the
// rows up to the mark go in as they are now (rows above it are indexed later).
void foldChanges(DbConnection &c, qint64 upto)
{
    qint64 last = kNoBound;
    {
        auto bound = c.query(R"(SELECT "msg_rowid" FROM "message_search_changes" )"
                             R"(ORDER BY "msg_rowid" LIMIT 1 OFFSET ?)");
        bound->bind(1, qint64(kUpkeepRows - 1));
        if (bound->step())
            last = bound->int64(0);
    }
    exec(c,
         std::string(R"(INSERT INTO "message_search" ("message_search", rowid, "content") )"
                     R"(SELECT 'delete', "msg_rowid", "old_content" || char(1, 1) )"
                     R"(FROM "message_search_changes" WHERE "msg_rowid" <= ?1 )"
                     R"(AND "old_content" IS NOT NULL)"),
         {last});
    exec(c,
         std::string(R"(INSERT INTO "message_search" (rowid, "content") SELECT m.rowid, )") + "m." +
             kPadded +
             R"( FROM "message_search_changes" n JOIN "messages" m ON m.rowid = n."msg_rowid" )"
             R"(WHERE n."msg_rowid" <= ?1 AND n."msg_rowid" <= ?2)",
         {last, upto});
    exec(c, R"(DELETE FROM "message_search_changes" WHERE "msg_rowid" <= ?)", {last});
}

qint64 maxRowid(DbConnection &c)
{
    auto query = c.query(R"(SELECT COALESCE(MAX(rowid), 0) FROM "messages")");
    query->step();
    return query->int64(0);
}

bool hasNewerRows(DbConnection &c, qint64 upto)
{
    auto query = c.query(R"(SELECT 1 FROM "messages" WHERE rowid > ? LIMIT 1)");
    query->bind(1, upto);
    return query->step();
}

void writeUpto(DbConnection &c, qint64 upto)
{
    exec(c, R"(UPDATE "message_search_state" SET "indexed_upto" = ? WHERE "id" = 1)", {upto});
}

// Indexes the next rows above upto; returns the new upto.
qint64 indexNewerRows(DbConnection &c, qint64 upto)
{
    qint64 last = kNoBound;
    {
        auto bound = c.query(R"(SELECT rowid FROM "messages" WHERE rowid > ? )"
                             R"(ORDER BY rowid LIMIT 1 OFFSET ?)");
        bound->bind(1, upto);
        bound->bind(2, qint64(kUpkeepRows - 1));
        if (bound->step())
            last = bound->int64(0);
    }
    exec(c,
         std::string(R"(INSERT INTO "message_search" (rowid, "content") SELECT rowid, )") +
             kPadded + R"( FROM "messages" WHERE rowid > ?1 AND rowid <= ?2)",
         {upto, last});
    if (last == kNoBound)
        last = std::max(upto, maxRowid(c));
    writeUpto(c, last);
    return last;
}

bool hasMessages(DbConnection &c)
{
    auto query = c.query(R"(SELECT 1 FROM "messages" LIMIT 1)");
    return query->step();
}

bool hasChanges(DbConnection &c)
{
    auto query = c.query(R"(SELECT 1 FROM "message_search_changes" LIMIT 1)");
    return query->step();
}

// How a text is looked up.
struct Lookup {
    enum Kind { Scan, Trigrams, Prefix } kind = Scan;
    QString match;     // Trigrams: an FTS5 query of quoted trigrams joined by AND
    QString low, high; // Prefix: the range of indexed terms that start with the text
};

bool isAsciiUpper(char32_t c)
{
    return c >= U'A' && c <= U'Z';
}

// Characters beyond ASCII that the tokenizer keeps as they are: those without any case.
bool caseless(char32_t c)
{
    return QChar::toLower(c) == c && QChar::toUpper(c) == c && QChar::toTitleCase(c) == c &&
           QChar::toCaseFolded(c) == c;
}

QString quoted(const std::u32string &trigram)
{
    QString text = QString::fromUcs4(trigram.data(), qsizetype(trigram.size()));
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

Lookup lookupOf(const QString &text)
{
    // A lone surrogate has no single UTF-8 form to look up.
    if (!QStringView(text).isValidUtf16())
        return {};
    const std::u32string points = text.toStdU32String();
    if (points.empty() || points.find(U'\0') != std::u32string::npos)
        return {};
    // The literal pieces between LIKE's wildcards.
    std::vector<std::u32string> pieces(1);
    for (const char32_t c : points) {
        if (c == U'%' || c == U'_')
            pieces.emplace_back();
        else
            pieces.back().push_back(c);
    }
    std::vector<std::u32string> trigrams;
    for (const std::u32string &piece : pieces) {
        if (piece.size() < 3)
            continue;
        // Trigrams that cover the piece: every third one, and the last.
        for (size_t at = 0;; at += 3) {
            const size_t start = std::min(at, piece.size() - 3);
            trigrams.push_back(piece.substr(start, 3));
            if (start == piece.size() - 3)
                break;
        }
    }
    if (!trigrams.empty()) {
        std::sort(trigrams.begin(), trigrams.end());
        trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
        if (trigrams.size() > kMaxTrigrams)
            trigrams.resize(kMaxTrigrams);
        Lookup lookup{.kind = Lookup::Trigrams};
        for (const std::u32string &trigram : trigrams) {
            if (!lookup.match.isEmpty())
                lookup.match += QLatin1String(" AND ");
            lookup.match += quoted(trigram);
        }
        return lookup;
    }
    // One or two characters: the indexed terms that start with them. The tokenizer folds case
    // with its own table; only ASCII letters (folded here the same way) and characters without
    // case are looked up, so no stored spelling is missed.
    if (pieces.size() != 1)
        return {};
    std::u32string low;
    for (const char32_t c : points) {
        if (isAsciiUpper(c))
            low.push_back(c + (U'a' - U'A'));
        else if (c < 0x80 || caseless(c))
            low.push_back(c);
        else
            return {};
    }
    std::u32string high = low;
    high.append(3 - low.size(), char32_t(0x10FFFF));
    return {.kind = Lookup::Prefix,
            .low = QString::fromStdU32String(low),
            .high = QString::fromStdU32String(high)};
}

// Rowids that may match: those the index gives, every row changed since its last upkeep, and
// every row above upto (stored since). None when there are too many.
std::optional<std::vector<qint64>> candidatesOf(DbConnection &c, const Lookup &lookup, qint64 upto)
{
    std::vector<qint64> rows;
    auto collect = [&rows](DbConnection::Query &query) {
        while (query->step()) {
            if (rows.size() >= size_t(kMaxCandidates))
                return false;
            rows.push_back(query->int64(0));
        }
        return true;
    };
    {
        auto query =
            lookup.kind == Lookup::Trigrams
                ? c.query(R"(SELECT rowid FROM "message_search" WHERE "message_search" MATCH ? )"
                          R"(LIMIT ?)")
                : c.query(R"(SELECT DISTINCT "doc" FROM temp."message_search_terms" )"
                          R"(WHERE "term" >= ? AND "term" <= ? LIMIT ?)");
        int index = 0;
        if (lookup.kind == Lookup::Trigrams) {
            query->bind(++index, lookup.match);
        } else {
            query->bind(++index, lookup.low);
            query->bind(++index, lookup.high);
        }
        query->bind(++index, qint64(kMaxCandidates + 1));
        if (!collect(query))
            return std::nullopt;
    }
    {
        auto query = c.query(R"(SELECT "msg_rowid" FROM "message_search_changes" LIMIT ?)");
        query->bind(1, qint64(kMaxCandidates + 1));
        if (!collect(query))
            return std::nullopt;
    }
    {
        auto query = c.query(R"(SELECT rowid FROM "messages" WHERE rowid > ? LIMIT ?)");
        query->bind(1, upto);
        query->bind(2, qint64(kMaxCandidates + 1));
        if (!collect(query))
            return std::nullopt;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::string filterOf(const MessageSearch &search, int conversationParam)
{
    std::string where;
    if (search.conversationId)
        where += R"( AND "conversation_id" = ?)" + std::to_string(conversationParam);
    if (search.listedTypesOnly)
        where += R"( AND "type" IN (1, 3, 4, 5))";
    return where;
}

QString patternOf(const MessageSearch &search)
{
    return QLatin1Char('%') + search.text + QLatin1Char('%');
}

struct Found {
    qint64 at;
    std::optional<qint64> seq;
    qint64 rowid;
    Message message;
};

// The scan's order: newest first, then the higher seq (NULL lowest), then the higher rowid.
bool newerFirst(const Found &a, const Found &b)
{
    if (a.at != b.at)
        return a.at > b.at;
    if (a.seq != b.seq)
        return a.seq > b.seq;
    return a.rowid > b.rowid;
}

} // namespace

void prepareMessageSearch(SQLite::Database &db)
{
    db.exec(kCreateState);
    if (!hasIndex(db)) {
        // This SQLite cannot keep the index: stop noting changes, and let a build that can
        // start it afresh.
        for (const char *name : kTriggerNames)
            db.exec(std::string(R"(DROP TRIGGER IF EXISTS ")") + name + '"');
        for (const char *name : kOldTriggerNames)
            db.exec(std::string(R"(DROP TRIGGER IF EXISTS ")") + name + '"');
        db.exec(R"(DROP TABLE IF EXISTS "message_search_changes")");
        db.exec(R"(DELETE FROM "message_search_state")");
        return;
    }
    // Changes made while a trigger or the notes were missing never reached the index.
    const bool intact =
        countOf(db, R"(SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN )"
                    R"(('message_search_edit', 'message_search_remove'))") == 2 &&
        countOf(db, R"(SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND )"
                    R"(name = 'message_search_changes')") == 1;
    db.exec(kCreateChanges);
    for (const char *name : kOldTriggerNames)
        db.exec(std::string(R"(DROP TRIGGER IF EXISTS ")") + name + '"');
    for (const char *sql : kCreateTriggers)
        db.exec(sql);
    db.exec(kCreateTerms);
    if (intact && countOf(db, R"(SELECT COUNT(*) FROM "message_search_state")") == 1)
        return;
    db.exec(R"(INSERT INTO "message_search" ("message_search") VALUES ('delete-all'))");
    db.exec(R"(DELETE FROM "message_search_changes")");
    db.exec(R"(DELETE FROM "message_search_state")");
    db.exec(R"(INSERT INTO "message_search_state" ("id", "indexed_upto") VALUES (1, 0))");
}

bool advanceMessageSearch(DbConnection &c)
{
    bool known = false;
    qint64 upto = indexedUpto(c, &known);
    if (!known)
        return false;
    if (hasChanges(c) && !hasMessages(c)) {
        // Everything went (another user signed in): start afresh instead of removing each row.
        c.prepare(R"(INSERT INTO "message_search" ("message_search") VALUES ('delete-all'))")
            ->exec();
        c.prepare(R"(DELETE FROM "message_search_changes")")->exec();
        writeUpto(c, 0);
        return false;
    }
    if (hasChanges(c)) {
        foldChanges(c, upto);
        if (hasChanges(c))
            return true;
    }
    if (!hasNewerRows(c, upto))
        return false;
    upto = indexNewerRows(c, upto);
    return hasNewerRows(c, upto);
}

void indexAllMessages(SQLite::Database &db)
{
    if (countOf(db, R"(SELECT COUNT(*) FROM "message_search_state")") != 1)
        return;
    db.exec(R"(INSERT INTO "message_search" ("message_search") VALUES ('delete-all'))");
    db.exec(std::string(R"(INSERT INTO "message_search" (rowid, "content") SELECT rowid, )") +
            kPadded + R"( FROM "messages")");
    db.exec(R"(DELETE FROM "message_search_changes")");
    db.exec(R"(UPDATE "message_search_state" SET "indexed_upto" = )"
            R"((SELECT COALESCE(MAX(rowid), 0) FROM "messages"))");
}

bool messageSearchReady(DbConnection &c)
{
    bool known = false;
    const qint64 upto = indexedUpto(c, &known);
    return known && !hasNewerRows(c, upto);
}

std::optional<QList<Message>> searchIndexed(DbConnection &c, const MessageSearch &search)
{
    const Lookup lookup = lookupOf(search.text);
    if (lookup.kind == Lookup::Scan)
        return std::nullopt;
    bool known = false;
    const qint64 upto = indexedUpto(c, &known);
    if (!known)
        return std::nullopt;
    const std::optional<std::vector<qint64>> rows = candidatesOf(c, lookup, upto);
    if (!rows)
        return std::nullopt;
    auto query = c.query(std::string("SELECT ") + kMessageColumns +
                         R"(, rowid FROM "messages" WHERE rowid = ?1 AND "content" LIKE ?2)" +
                         filterOf(search, 3));
    const QString pattern = patternOf(search);
    std::vector<Found> found;
    for (const qint64 rowid : *rows) {
        query->reset();
        query->bind(1, rowid);
        query->bind(2, pattern);
        if (search.conversationId)
            query->bind(3, *search.conversationId);
        if (!query->step())
            continue;
        Message message = readMessage(*query);
        found.push_back(
            {message.serverTs.value_or(message.createdAt), message.seq, rowid, std::move(message)});
    }
    const size_t kept = std::min(found.size(), size_t(std::max(search.limit, 0)));
    std::partial_sort(found.begin(), found.begin() + qsizetype(kept), found.end(), newerFirst);
    QList<Message> messages;
    messages.reserve(qsizetype(kept));
    for (size_t i = 0; i < kept; ++i)
        messages.push_back(std::move(found[i].message));
    return messages;
}

QList<Message> searchScanned(DbConnection &c, const MessageSearch &search)
{
    // The text is a bound value: it can only change what LIKE matches.
    auto query = c.query(std::string("SELECT ") + kMessageColumns +
                         R"( FROM "messages" WHERE "content" LIKE ?1)" + filterOf(search, 2) +
                         R"( ORDER BY COALESCE("server_ts", "created_at") DESC, "seq" DESC,)"
                         R"( rowid DESC LIMIT ?3)");
    query->bind(1, patternOf(search));
    if (search.conversationId)
        query->bind(2, *search.conversationId);
    query->bind(3, qint64(std::max(search.limit, 0)));
    QList<Message> messages;
    while (query->step())
        messages.push_back(readMessage(*query));
    return messages;
}

QList<Message> searchStoredMessages(DbConnection &c, const MessageSearch &search)
{
    if (std::optional<QList<Message>> indexed = searchIndexed(c, search))
        return std::move(*indexed);
    return searchScanned(c, search);
}

} // namespace wexa::db
