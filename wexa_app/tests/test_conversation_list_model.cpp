// The conversation list model fed with only the rows that changed: the same rows in the same
// order as the whole list gives, with moves instead of a layout change.
#include "chat/conversation_list_model.h"

#include "chat_dao.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace wexa;

namespace
{

// The name repeats the id and lastSeq defaults to 1, so a case that passes the same time and no
// seq builds a row equal to the one already listed.
db::Conversation listed(const QString &id, qint64 lastAt, qint64 lastSeq = 1)
{
    db::Conversation row;
    row.id = id;
    row.type = QStringLiteral("group");
    row.name = id;
    row.lastSeq = lastSeq;
    row.lastAt = lastAt;
    return row;
}

// Changes the preview and leaves lastAt alone, so the row has a reason to be repainted but none to
// move.
db::Conversation withPreview(db::Conversation row, const QString &text)
{
    row.lastText = text;
    return row;
}

// One set of changes with the moves it may cause. The name becomes part of the test's name, so it
// must be unique and made of letters, digits and underscores.
struct ChangeCase {
    const char *name;
    // The rows changed (a value) or removed (none), by id.
    QList<std::pair<QString, std::optional<db::Conversation>>> changes;
    int moves; // rowsMoved signals expected
};

class ListModelChanges : public ::testing::TestWithParam<ChangeCase>
{
};

// One model gets the final list whole; the other gets the old list and then the change. Row by row
// they must agree, and the signals show that the second got there by moves.
TEST_P(ListModelChanges, ChangedRowsGiveWhatTheWholeListGives)
{
    // Both lookups give fixed answers, so the two models cannot differ through them.
    const ConversationListModel::Sources sources{[](const QString &id) { return id; },
                                                 [](const db::Conversation &) { return 0; }};
    QList<db::Conversation> rows;
    // c0 to c7 get the times 1000, 990 and so on down to 930; c3 has 970, for example.
    for (int i = 0; i < 8; ++i)
        rows.append(listed(QString("c%1").arg(i), 1000 - i * 10));
    // Two equal times, put in as b before a, so the place of each has to come from the model's
    // rule for ties.
    rows.append(listed("tie-b", 500));
    rows.append(listed("tie-a", 500));
    QHash<QString, std::optional<db::Conversation>> changed;
    QList<db::Conversation> after = rows;
    for (const auto &[id, row] : GetParam().changes) {
        changed.insert(id, row);
        // A changed row is taken out and appended at the end, so the list handed over is not in
        // display order. An id that is not there, such as "gone", removes nothing.
        after.removeIf([&id](const db::Conversation &r) { return r.id == id; });
        if (row)
            after.append(*row);
    }

    ConversationListModel whole(sources);
    whole.setPinned({"c5"});
    whole.setConversations(after);
    ConversationListModel patched(sources);
    patched.setPinned({"c5"});
    patched.setConversations(rows);
    // The spies start after the first fill, so they count what applyChange does and nothing else.
    QSignalSpy layouts(&patched, &QAbstractItemModel::layoutChanged);
    QSignalSpy resets(&patched, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&patched, &QAbstractItemModel::rowsMoved);
    QSignalSpy repaints(&patched, &QAbstractItemModel::dataChanged);
    patched.applyChange({after, changed});

    ASSERT_EQ(patched.rowCount(), whole.rowCount());
    for (int i = 0; i < whole.rowCount(); ++i) {
        EXPECT_EQ(patched.idAt(i), whole.idAt(i)) << i;
        EXPECT_EQ(patched.conversationAt(i), whole.conversationAt(i)) << i;
        EXPECT_EQ(patched.index(i).data(ConversationListModel::PinnedRole),
                  whole.index(i).data(ConversationListModel::PinnedRole))
            << i;
    }
    EXPECT_EQ(layouts.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moves.count(), GetParam().moves);
    // Only changed rows are repainted, each on its own.
    EXPECT_LE(repaints.count(), GetParam().changes.size());
    for (const QList<QVariant> &signal : repaints)
        EXPECT_EQ(signal.at(0).toModelIndex(), signal.at(1).toModelIndex());
}

// tie-a at 2000 rises to just below the pinned c5, one move. c5 at time 1 stays first because it
// is pinned. n1 at 975 goes between c2 (980) and c3 (970), and insertions and removals are not
// moves. In the last case c7 rises and c0 sinks below the ties, two moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListModelChanges,
    ::testing::Values(
        ChangeCase{"bottom_to_top", {{"tie-a", listed("tie-a", 2000, 2)}}, 1},
        ChangeCase{"down_among_ties", {{"c1", listed("c1", 500, 1)}}, 1},
        ChangeCase{"pinned_row_stays_first", {{"c5", listed("c5", 1, 3)}}, 0},
        ChangeCase{"preview_only", {{"c3", withPreview(listed("c3", 970), "new")}}, 0},
        ChangeCase{"unchanged", {{"c2", listed("c2", 980)}}, 0},
        ChangeCase{"new_and_removed",
                   {{"n1", listed("n1", 975)}, {"c0", std::nullopt}, {"gone", std::nullopt}},
                   0},
        ChangeCase{
            "two_at_once", {{"c7", listed("c7", 3000, 2)}, {"c0", listed("c0", 400, 2)}}, 2}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
