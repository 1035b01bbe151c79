// Stored rows fuzz target: every input becomes a conversation row and a message row as an older
// or damaged build could have left them (any storage class in any column the table accepts),
// read back as the store reads them and shown as the conversation list and the bubbles show
// them. Nothing may crash; every row read must survive the store's JSON form unchanged.
#include "bubble_rules.h"
#include "db_connection.h"
#include "format.h"
#include "row_codec.h"
#include "schema.h"

#include <SQLiteCpp/Database.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace wexa;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Any of SQLite's storage classes; texts and blobs may hold any bytes.
void bindAny(sqlite3_stmt *statement, int index, FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
        sqlite3_bind_null(statement, index);
        break;
    case 1:
        sqlite3_bind_int64(statement, index, in.ConsumeIntegral<std::int64_t>());
        break;
    case 2:
        sqlite3_bind_double(statement, index, in.ConsumeFloatingPoint<double>());
        break;
    case 3: {
        const auto bytes = in.ConsumeRandomLengthString(256);
        sqlite3_bind_blob(statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const auto text = in.ConsumeRandomLengthString(512);
        sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

// One row of columns values from the input; false when the table refuses it.
bool insertRow(sqlite3 *db, const char *table, int columns, FuzzedDataProvider &in)
{
    std::string sql = std::string("INSERT INTO \"") + table + "\" VALUES (?";
    for (int i = 1; i < columns; ++i)
        sql += ", ?";
    sql += ")";
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK);
    for (int i = 1; i <= columns; ++i)
        bindAny(statement, i, in);
    const bool inserted = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return inserted;
}

void showMessage(const db::Message &message)
{
    (void)previewOf(message.type, message.content, message.state);
    (void)textOf(message.content);
    const auto values = bubble::contentValuesOf(message.content);
    (void)bubble::innerViewOf(message.type);
    (void)bubble::voiceLabel(values.durationMs);
    (void)bubble::voiceWidth(values.durationMs);
    (void)bubble::videoLabel(values.durationMs);
    (void)bubble::fileNameText(values);
    (void)bubble::fileSizeText(values.size);
    if (values.name)
        (void)bubble::fileIconOf(*values.name);
    (void)bubble::timeLabel(message);
    (void)bubble::statusMarkOf(message, true);
    (void)bubble::quoteText(message, [](const QString &id) { return id; });
    check(db::Message::fromJson(message.toJson()) == message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static SQLite::Database *database = [] {
        auto *opened =
            new SQLite::Database(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db::prepareSchema(*opened);
        return opened;
    }();
    sqlite3 *handle = database->getHandle();
    check(sqlite3_exec(handle, "DELETE FROM \"messages\"; DELETE FROM \"conversations\"", nullptr,
                       nullptr, nullptr) == SQLITE_OK);
    FuzzedDataProvider in(data, size);
    if (insertRow(handle, "conversations", 12, in)) {
        db::RowQuery query(handle, std::string("SELECT ") + db::kConversationColumns +
                                       " FROM \"conversations\"");
        while (query.step()) {
            const auto row = db::readConversation(query);
            (void)previewOf(kTextMessage, row.lastText);
            check(db::Conversation::fromJson(row.toJson()) == row);
        }
    }
    if (insertRow(handle, "messages", 13, in)) {
        db::RowQuery query(handle,
                           std::string("SELECT ") + db::kMessageColumns + " FROM \"messages\"");
        while (query.step())
            showMessage(db::readMessage(query));
    }
    // The content alone, as a text the way the screens receive it.
    const auto rest = in.ConsumeRemainingBytesAsString();
    const auto content = QString::fromUtf8(rest.data(), qsizetype(rest.size()));
    for (int type = 0; type <= 7; ++type)
        (void)previewOf(type, content);
    (void)bubble::contentValuesOf(content);
    return 0;
}
