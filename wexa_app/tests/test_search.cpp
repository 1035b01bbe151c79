// Local search: where a search text matches shown texts (wildcards as the store's LIKE, ASCII
// case, Chinese and characters outside the BMP), the global search over conversations,
// friends and messages of every conversation with highlights, and the search inside one
// conversation; a result opens its conversation.

#include "test_social_fixture.h"

#include "search/chat_search_page.h"
#include "search/global_search_page.h"
#include "search/match_ranges.h"
#include "ui/row_list.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{
const RowItem *rowTitled(RowListView *list, const QString &title)
{
    for (const RowItem &row : list->rowModel()->rows()) {
        if (row.title == title)
            return &row;
    }
    return nullptr;
}

QString marked(const QString &text, const QList<TextRange> &ranges)
{
    QStringList parts;
    for (const TextRange &r : ranges)
        parts.append(text.mid(r.start, r.length));
    return parts.join(QLatin1Char('|'));
}
} // namespace

class SearchTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    void cleanupTestCase() { _server.reset(); }

    void matchRangesFollowTheStoreSearch()
    {
        struct Case {
            QString text;
            QString query;
            QString marks;
        };
        const QList<Case> cases = {
            {QStringLiteral("周六的徒步你去吗？"), QStringLiteral("徒步"), QStringLiteral("徒步")},
            {QStringLiteral("Hiking 和 hiking"), QStringLiteral("HIKING"),
             QStringLiteral("Hiking|hiking")},
            // "_" is one character, a Chinese one or a whole pair outside the BMP.
            {QStringLiteral("abc a_c 爬山"), QStringLiteral("a_c"), QStringLiteral("abc|a_c")},
            {QStringLiteral("去😀山"), QStringLiteral("去_山"), QStringLiteral("去😀山")},
            // "%" is any run; the shortest one wins.
            {QStringLiteral("早上八点，地铁站 B 口见"), QStringLiteral("八%站"),
             QStringLiteral("八点，地铁站")},
            // Non-ASCII letters are not folded (LIKE does not fold them).
            {QStringLiteral("Ärger ärger"), QStringLiteral("ärger"), QStringLiteral("ärger")},
            {QStringLiteral("没有"), QStringLiteral("有无"), QString()},
        };
        for (const Case &c : cases)
            QCOMPARE(marked(c.text, matchRanges(c.text, c.query)), c.marks);
        // Ranges are UTF-16 positions of the shown text.
        const QList<TextRange> at =
            matchRanges(QStringLiteral("😀周末爬山"), QStringLiteral("爬山"));
        QCOMPARE(at, (QList<TextRange>{{4, 2}}));
    }

    void globalAndConversationSearch()
    {
        SocialFixture fixture(_server->baseUrl());
        auto me = fixture.person(QStringLiteral("林晓"));
        auto peer = fixture.person(QStringLiteral("陈思远"), false);
        SocialFixture::befriend(*me, *peer);
        const QString direct = runTask(me->chat().startDirect(peer->number()));
        const QStringList ids{peer->id()};
        const QString group = runTask(me->chat().createGroup(QStringLiteral("登山队"), ids));
        const auto say = [&](const QString &conv, const QString &text) {
            runTask(me->chat().sendMessageContent(conv, kTextMessage, textContent(text), text));
        };
        say(direct, QStringLiteral("周末去爬山吧"));
        say(group, QStringLiteral("爬山装备清单：水、帽子"));
        say(group, QStringLiteral("100%准时"));

        auto *page = me->push(new GlobalSearchPage(me->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(page->isReady(), 15000);
        RowListView *list = page->results();
        QVERIFY(rowTitled(list, QStringLiteral("输入关键字开始搜索")));

        page->input()->setText(QStringLiteral("爬山"));
        runTask(page->searchMessages());
        QCOMPARE(page->messageResults().size(), 2);
        QVERIFY(rowTitled(list, QStringLiteral("聊天记录")));
        const RowItem *inGroup = rowTitled(list, QStringLiteral("登山队"));
        // The group is listed as a conversation (its preview matches) and as a message result.
        QVERIFY(inGroup);
        bool groupMessage = false;
        for (const RowItem &row : list->rowModel()->rows()) {
            if (row.key.startsWith(u"m:") && row.title == u"登山队") {
                groupMessage = true;
                QCOMPARE(marked(row.subtitle, row.subtitleMarks), QStringLiteral("爬山"));
                QCOMPARE(row.subtitleMarks.first().start, 0);
            }
        }
        QVERIFY(groupMessage);

        // "_" is a wildcard in the store's search, so "爬_" finds both again; the friend is
        // found by the digits of the number.
        page->input()->setText(QStringLiteral("爬_"));
        runTask(page->searchMessages());
        QCOMPARE(page->messageResults().size(), 2);
        page->input()->setText(QString::number(peer->number()).right(4));
        runTask(page->searchMessages());
        QVERIFY(rowTitled(list, QStringLiteral("联系人")));
        QVERIFY(rowTitled(list, QStringLiteral("陈思远")));
        page->input()->setText(QStringLiteral("不存在的词"));
        runTask(page->searchMessages());
        QVERIFY(rowTitled(list, QStringLiteral("没有找到与「不存在的词」相关的内容")));

        // A message result opens its conversation.
        page->input()->setText(QStringLiteral("准时"));
        runTask(page->searchMessages());
        int row = -1;
        for (int i = 0; i < list->rowModel()->rowCount(); ++i) {
            if (list->rowModel()->at(i).key.startsWith(u"m:"))
                row = i;
        }
        QVERIFY(row >= 0);
        Q_EMIT list->rowActivated(row);
        QTRY_COMPARE(me->chatPage()->selectedId(), std::optional<QString>(group));
        QCOMPARE(me->window->depth(), 0);

        // In one conversation.
        auto *inConv = me->push(new ChatSearchPage(me->chat(), group));
        auto *hint = find<QLabel>(inConv, "chat-search-hint");
        struct Case {
            QString text;
            int results;
            QString hint;
        };
        const QList<Case> cases = {
            {QStringLiteral("爬山"), 1, QString()},
            {QStringLiteral("周末"), 0, QStringLiteral("没有找到相关消息")},
            {QStringLiteral("   "), 0, QStringLiteral("输入关键字搜索本会话消息")},
            {QStringLiteral("100%"), 1, QString()},
        };
        for (const Case &c : cases) {
            inConv->input()->setText(c.text);
            runTask(inConv->search());
            QCOMPARE(inConv->messages().size(), c.results);
            if (!c.hint.isEmpty())
                QCOMPARE(hint->text(), c.hint);
        }
        const RowItem first = inConv->results()->rowModel()->at(0);
        QCOMPARE(first.subtitle.left(4), QStringLiteral("我 · "));
        QCOMPARE(marked(first.title, first.titleMarks), QStringLiteral("100"));
        Q_EMIT inConv->results()->rowActivated(0);
        QTRY_COMPARE(me->window->depth(), 0);
        QCOMPARE(me->chatPage()->selectedId(), std::optional<QString>(group));
    }
};

QTEST_MAIN(SearchTest)
#include "test_search.moc"
