// Membership, vanity numbers, 2048, the open platform and shared media against a real
// wexa-server, across two users: a bought number reaching the Me header and the other user's
// search, the server's membership expiry, keyboard and swipe moves with scores on the
// leaderboard, app credentials seen only by their owner, and media links with their players.

#include "test_social_fixture.h"

#include "biz/games/game_board.h"
#include "biz/games/games_page.h"
#include "biz/media/media_link_rules.h"
#include "biz/media/media_page.h"
#include "biz/membership/membership_page.h"
#include "biz/open/open_platform_page.h"
#include "contacts/add_friend_page.h"
#include "ui/display_text.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{
// Upper limit in milliseconds for the QTRY macros, which go on as soon as their condition holds.
constexpr int kWait = 20000;
// The LL suffix keeps the arithmetic in 64 bits: a day is 86,400,000 ms, and 365 of them,
// 31,536,000,000 ms, would overflow a 32-bit int.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The cards share one object name, so the number is read from the card's "wexaNo" property. Null
// means that the page does not offer the number.
QWidget *vanityCard(QWidget *page, qint64 number)
{
    for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("vanity-number"))) {
        if (card->property("wexaNo").toLongLong() == number)
            return card;
    }
    return nullptr;
}

// Matches the start of the accessible name and returns the first hit, so no title on a page may be
// the beginning of another. Null when no card matches.
QWidget *mediaCard(QWidget *page, const QString &title)
{
    for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("media-card"))) {
        if (card->accessibleName().startsWith(title))
            return card;
    }
    return nullptr;
}

// Every new tile is a 2 on the first empty cell.
Game2048::Random firstCellTwos()
{
    // With both sources of chance fixed, the tests can write down the exact board that follows
    // each move.
    return {[](int) { return 0; }, [] { return 0.0; }};
}

// One move left from the end: the top row slides to 4 8 16, the new 2 closes the board.
const Game2048::Board kOneMoveFromOver = {0,  4,  8,  16,  8,  16, 32,  64,
                                          16, 32, 64, 128, 32, 64, 128, 256};

// Gives the page's window the focus, as a click on it would.
bool focusOn(QWidget *page)
{
    page->window()->activateWindow();
    page->setFocus();
    QWidget *focus = QApplication::focusWidget();
    return focus && (focus == page || page->isAncestorOf(focus));
}

// Ends a game on the page with that score by the keyboard's left arrow.
void finishGame(GamesPage *page, int score)
{
    // A new game comes first so that a finished game on the same page can be followed by another;
    // the prepared board and score then replace its tiles.
    page->newGame();
    page->game().setBoard(kOneMoveFromOver, score);
    page->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(focusOn(page), kWait);
    // The key goes to whichever widget has the focus, as real typing would, so the page's key
    // handling is tested along with the game.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QVERIFY(page->game().over());
}

// Joins each row's labels with spaces in child order, giving texts such as "1 Wexa号 7 1024": rank,
// number, score.
QStringList rankTexts(GamesPage *page)
{
    QStringList rows;
    for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("games-rank"))) {
        QStringList cells;
        for (QLabel *label : row->findChildren<QLabel *>())
            cells << label->text();
        rows << cells.join(QLatin1Char(' '));
    }
    return rows;
}
} // namespace

// One server serves the whole run, so what a test buys or submits stays there for the later ones.
// Each test creates its own people through a SocialFixture.
class BizBScreensTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the server starts, because a child process takes its environment at the
        // moment it starts.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    // Stops the server before the test object, and with it the temporary folder, is destroyed.
    void cleanupTestCase() { _server.reset(); }

    void boughtNumberShowsEverywhereAndSellsOnce()
    {
        SocialFixture fixture(_server->baseUrl());
        auto ann = fixture.person(QStringLiteral("安娜"));
        auto ben = fixture.person(QStringLiteral("本杰"));
        // The Me tab is chosen before the vanity page covers it, so its header can be checked
        // later without leaving that page.
        ann->shell->setCurrentTab(HomeShell::MeTab);
        QWidget *me = ann->shell->page(HomeShell::MeTab);
        QVERIFY(me);
        auto *annPage = ann->push(new VanityPage(ann->chat()));
        auto *benPage = ben->push(new VanityPage(ben->chat()));
        // Both lists must be loaded before Ann buys. That leaves Ben with an outdated list that
        // still offers the number, which his failed purchase needs.
        QTRY_VERIFY_WITH_TIMEOUT(!annPage->isLoading() && !benPage->isLoading(), kWait);
        QVERIFY(vanityCard(annPage, 888888));
        QVERIFY(vanityCard(benPage, 888888));

        // The answer is arranged before the click, since the dialog it is meant for opens as a
        // result of that click.
        answerDialog("confirm-dialog", "confirm-ok");
        find<QPushButton>(vanityCard(annPage, 888888), "vanity-buy")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(annPage),
                                  QStringLiteral("购买成功，你的新 Wexa号是 888888"), kWait);
        QVERIFY(!vanityCard(annPage, 888888));
        QVERIFY(find<QLabel>(annPage, "vanity-current")->text().contains(u"当前 Wexa号：888888"));
        // The Me tab under the page shows the new number at once.
        QCOMPARE(find<QLabel>(me, "me-wexa-no")->text(), QStringLiteral("Wexa号：888888"));

        // Ben's list still offers it; his purchase fails with the server's words and the
        // number leaves his list.
        answerDialog("confirm-dialog", "confirm-ok");
        find<QPushButton>(vanityCard(benPage, 888888), "vanity-buy")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(benPage), QStringLiteral("该靓号已被购买"), kWait);
        // The message and the reload are separate steps, so the list is polled until the sold
        // number has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!benPage->isLoading() && !vanityCard(benPage, 888888), kWait);
        // Only the sold number may disappear, and the failed purchase must leave Ben's own number
        // as it was.
        QVERIFY(vanityCard(benPage, 666666));
        QCOMPARE(ben->chat().session().wexaNo, ben->number());

        // Ben finds Ann by her new number.
        ben->window->pop();
        auto *add = ben->push(new AddFriendPage(ben->chat()));
        find<QLineEdit>(add, "addsearch-input")->setText(QStringLiteral("888888"));
        QTest::keyClick(find<QLineEdit>(add, "addsearch-input"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(add->found().has_value(), kWait);
        QCOMPARE(find<QLabel>(add, "addsearch-name")->text(), QStringLiteral("安娜"));
    }

    void membershipShowsTheServersExpiry()
    {
        SocialFixture fixture(_server->baseUrl());
        auto ann = fixture.person(QStringLiteral("安娜"));
        auto *page = ann->push(new MembershipPage(ann->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kWait);
        QCOMPARE(find<QLabel>(page, "membership-state")->text(), QStringLiteral("未开通"));
        QCOMPARE(find<QLabel>(page, "membership-expiry")->text(),
                 QStringLiteral("开通会员，点亮专属身份"));

        // A year from now, then a month on top of that year.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        answerDialog("confirm-dialog", "confirm-ok");
        find<QPushButton>(page, "membership-buy-year")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(page), QStringLiteral("会员已开通"), kWait);
        const qint64 year = page->membership()->expiresAt;
        // The expiry must lie 365 days after the purchase, with a minute's tolerance on either
        // side for clock differences.
        QVERIFY(year >= before + 365 * kDayMs - 60000);
        QVERIFY(year <= QDateTime::currentMSecsSinceEpoch() + 365 * kDayMs + 60000);
        QCOMPARE(find<QLabel>(page, "membership-state")->text(), QStringLiteral("已开通"));
        QCOMPARE(find<QLabel>(page, "membership-expiry")->text(),
                 QStringLiteral("有效期至 ") + dateText(year));

        answerDialog("confirm-dialog", "confirm-ok");
        find<QPushButton>(page, "membership-buy-month")->click();
        // An exact comparison is possible here: the 30 days are added to the expiry already known,
        // not to the current time, so no clock is involved.
        QTRY_COMPARE_WITH_TIMEOUT(page->membership()->expiresAt, year + 30 * kDayMs, kWait);
        QCOMPARE(find<QLabel>(page, "membership-expiry")->text(),
                 QStringLiteral("有效期至 ") + dateText(year + 30 * kDayMs));
        // Cancelling buys nothing.
        answerDialog("confirm-dialog", "confirm-cancel");
        find<QPushButton>(page, "membership-buy-month")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!openDialog("confirm-dialog"), kWait);
        // Loads from the server again, so the unchanged expiry is the server's answer and not just
        // what the page remembered.
        runTask(page->load());
        QCOMPARE(page->membership()->expiresAt, year + 30 * kDayMs);
    }

    // The moves build on one another: each expected board is the starting point of the next, so a
    // change to one step alters all the later ones.
    void gamesMoveByKeysAndSwipesAndRankScores()
    {
        SocialFixture fixture(_server->baseUrl());
        auto ann = fixture.person(QStringLiteral("安娜"));
        auto ben = fixture.person(QStringLiteral("本杰"));
        auto *page = ann->push(new GamesPage(ann->chat(), firstCellTwos()));
        auto *board = find<GameBoard>(page, "games-board");
        // The page holds the focus when it shows.
        ann->window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() &&
                                     (page->isAncestorOf(QApplication::focusWidget()) ||
                                      QApplication::focusWidget() == page),
                                 kWait);
        // The arrow key reaches the page from its focus; a swipe on the board moves too.
        page->game().setBoard({2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4});
        page->refresh();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(board->board(), (Game2048::Board{4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
        QCOMPARE(find<QLabel>(page, "games-score")->text(), QStringLiteral("4"));
        // A swipe of 240 pixels to the right in 60 ms. The top row 4 2 0 0 becomes 0 0 4 2, the
        // bottom 4 returns to cell 15 and the new 2 lands on cell 0.
        QTest::mousePress(board, Qt::LeftButton, {}, QPoint(60, 180));
        QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(300, 180), 60);
        QCOMPARE(board->board(), (Game2048::Board{2, 0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}));
        // The same swipe downwards. The last column holds 2 above 4, which do not merge and end in
        // cells 11 and 15; the 2 and the 4 of the top row drop to cells 12 and 14, and cell 0 gets
        // the new 2.
        QTest::mousePress(board, Qt::LeftButton, {}, QPoint(180, 60));
        QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(180, 300), 60);
        const Game2048::Board afterDown{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 4, 4};
        QCOMPARE(board->board(), afterDown);
        // A tap and a slow drag are no swipes.
        QTest::mouseClick(board, Qt::LeftButton, {}, QPoint(180, 180));
        // This drag covers 100 pixels but takes 1500 ms, and must leave the board alone.
        QTest::mousePress(board, Qt::LeftButton, {}, QPoint(60, 180));
        QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(160, 180), 1500);
        QCOMPARE(board->board(), afterDown);

        // The end of a game submits once and ranks the score.
        finishGame(page, 1024);
        // finishGame() can fail without ending this test, so the failure is passed on here.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(find<QLabel>(page, "games-over")->isVisible());
        QCOMPARE(find<QLabel>(page, "games-over")->text(), QStringLiteral("游戏结束 · 得分 1024"));
        QTRY_COMPARE_WITH_TIMEOUT(barText(page), QStringLiteral("成绩已提交"), kWait);
        QVERIFY(page->isSubmitted());
        QVERIFY(!find<QPushButton>(page, "games-submit")->isVisible());
        const QString annRow = QStringLiteral("1 Wexa号 %1 1024").arg(ann->number());
        // Ann's row is the whole leaderboard, which holds as long as no earlier test has submitted
        // a score to this server.
        QCOMPARE(rankTexts(page), QStringList{annRow});

        // Ben's better score goes first; Ann's weaker second game keeps her best.
        auto *benPage = ben->push(new GamesPage(ben->chat(), firstCellTwos()));
        finishGame(benPage, 2048);
        if (QTest::currentTestFailed())
            return;
        // Two entries show that the list was loaded after Ben's score arrived, next to the one Ann
        // submitted before.
        QTRY_COMPARE_WITH_TIMEOUT(benPage->leaderboard().size(), 2, kWait);
        const QString benRow = QStringLiteral("1 Wexa号 %1 2048").arg(ben->number());
        QCOMPARE(rankTexts(benPage),
                 (QStringList{benRow, QStringLiteral("2 Wexa号 %1 1024").arg(ann->number())}));
        finishGame(page, 512);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(barText(page), QStringLiteral("成绩已提交"), kWait);
        // Ann's page had a single row until now, so the second row proves that her leaderboard was
        // loaded again after this game.
        QTRY_COMPARE_WITH_TIMEOUT(rankTexts(page).size(), 2, kWait);
        // Her 512 must not replace the 1024, and it must not add a third row either.
        QCOMPARE(rankTexts(page).last(), QStringLiteral("2 Wexa号 %1 1024").arg(ann->number()));
    }

    void appSecretsStayWithTheirOwner()
    {
        SocialFixture fixture(_server->baseUrl());
        auto ann = fixture.person(QStringLiteral("安娜"));
        auto ben = fixture.person(QStringLiteral("本杰"));
        auto *page = ann->push(new OpenPlatformPage(ann->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kWait);
        QVERIFY(page->apps().isEmpty());

        // The spaces around the name are deliberate: the created app must carry it trimmed.
        answerPrompt(QStringLiteral(" 天气助手 "));
        find<QPushButton>(page, "open-create")->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->apps().size(), 1, kWait);
        // A copy, so the values stay available for comparison whatever later happens to the page's
        // list.
        const BizOpenApp app = page->apps().first();
        QTRY_COMPARE_WITH_TIMEOUT(barText(page), QStringLiteral("应用已创建：") + app.appId, kWait);
        QCOMPARE(app.name, QStringLiteral("天气助手"));
        // The id is "wx" followed by 16 lowercase hexadecimal digits, 18 characters in all.
        QVERIFY(QRegularExpression(QStringLiteral("^wx[0-9a-f]{16}$")).match(app.appId).hasMatch());
        QCOMPARE(app.appSecret.size(), 32);
        QCOMPARE(find<QLabel>(page, "open-id")->text(), app.appId);
        // The label shows the first 8 of the 32 characters and then always eight bullets, so its
        // length does not tell how many are hidden.
        QCOMPARE(find<QLabel>(page, "open-secret")->text(),
                 app.appSecret.left(8) + QString(8, QChar(0x2022)));

        find<QPushButton>(page, "open-copy-secret")->click();
        // The copy button must deliver the complete secret, not the shortened text on the label.
        QCOMPARE(QGuiApplication::clipboard()->text(), app.appSecret);
        QCOMPARE(barText(page), QStringLiteral("AppSecret 已复制"));
        find<QPushButton>(page, "open-copy-id")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), app.appId);

        auto *benPage = ben->push(new OpenPlatformPage(ben->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!benPage->isLoading(), kWait);
        // Checked while Ann's app still exists, so an empty list means that Ben is not shown it;
        // the deletion comes afterwards for this reason.
        QVERIFY(benPage->apps().isEmpty());
        QVERIFY(!find<QLabel>(benPage, "open-secret"));

        answerDialog("confirm-dialog", "confirm-ok");
        find<QToolButton>(page, "open-delete")->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->apps().isEmpty(), kWait);
    }

    void mediaLinksAreCheckedSharedAndPlayed()
    {
        struct Link {
            const char *url;
            bool shareable;
        } links[] = {{"https://a.example/x.mp3", true},
                     {"http://a.example/x", true},
                     {"ftp://a.example/x.mp3", false},
                     {"httpx://a.example", false},
                     {"http://a.example/a b.mp3", false},
                     {"HTTPS://a.example", false},
                     {"", false}};
        for (const Link &link : links)
            QCOMPARE(isShareableLink(QString::fromLatin1(link.url)), link.shareable);

        SocialFixture fixture(_server->baseUrl());
        auto ann = fixture.person(QStringLiteral("安娜"));
        auto ben = fixture.person(QStringLiteral("本杰"));
        auto *page = ann->push(new MediaPage(ann->chat(), QStringLiteral("music")));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kWait);

        // A link the server would refuse gets the page's words, before any request.
        fillDialog("media-form-dialog",
                   {{"media-title", "晴天"}, {"media-url", "http://127.0.0.1:9/a b.mp3"}},
                   "media-form-ok");
        find<QPushButton>(page, "media-share")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(page), QStringLiteral("请填写名称与合法链接"), kWait);

        // Nothing listens on the discard port, so the player fails at once without a network.
        const QString song = QStringLiteral("http://127.0.0.1:9/qingtian.MP3?from=share");
        // The title is entered with spaces around it and must reach Ben trimmed.
        fillDialog("media-form-dialog",
                   {{"media-title", " 晴天 "}, {"media-artist", "周同学"}, {"media-url", song}},
                   "media-form-ok");
        find<QPushButton>(page, "media-share")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(page), QStringLiteral("已分享"), kWait);
        fillDialog("media-form-dialog",
                   {{"media-title", "歌单"}, {"media-url", "https://a.example/list"}},
                   "media-form-ok");
        find<QPushButton>(page, "media-share")->click();
        // Two links, not three: the one refused above was never stored.
        QTRY_COMPARE_WITH_TIMEOUT(page->links().size(), 2, kWait);

        // Ben sees both with Ann's number; the web page copies, the song opens the player.
        auto *benPage = ben->push(new MediaPage(ben->chat(), QStringLiteral("music")));
        QTRY_VERIFY_WITH_TIMEOUT(!benPage->isLoading() && benPage->links().size() == 2, kWait);
        // The newest link comes first, so the song, which was shared before the playlist, is the
        // last entry.
        QCOMPARE(benPage->links().last().title, QStringLiteral("晴天"));
        QCOMPARE(benPage->links().last().sharerWexaNo, ann->number());
        // Each card says beforehand what a click will do, and the two clicks below must keep to
        // that.
        QVERIFY(find<QLabel>(mediaCard(benPage, QStringLiteral("晴天")), "media-plays"));
        QVERIFY(find<QLabel>(mediaCard(benPage, QStringLiteral("歌单")), "media-copies"));
        // A link that is not recognised as media is copied for use in a browser instead of being
        // opened in a player.
        QTest::mouseClick(mediaCard(benPage, QStringLiteral("歌单")), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://a.example/list"));
        QCOMPARE(barText(benPage), QStringLiteral("链接已复制，可粘贴到浏览器打开"));

        QTest::mouseClick(mediaCard(benPage, QStringLiteral("晴天")), Qt::LeftButton);
        // Waits for the dialog itself and not for sound, as the song can never load from this
        // address.
        QTRY_VERIFY_WITH_TIMEOUT(openDialog("audio-player"), kWait);
        QDialog *player = openDialog("audio-player");
        QCOMPARE(player->windowTitle(), QStringLiteral("正在播放"));
        QVERIFY(find<QWidget>(player, "audio-toggle"));
        QVERIFY(find<QWidget>(player, "audio-slider"));
        find<QPushButton>(player, "audio-close")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!openDialog("audio-player"), kWait);

        // A video link pushes the black player page.
        auto *videos = ann->push(new MediaPage(ann->chat(), QStringLiteral("video")));
        QTRY_VERIFY_WITH_TIMEOUT(!videos->isLoading(), kWait);
        fillDialog("media-form-dialog",
                   {{"media-title", "海边"}, {"media-url", "http://127.0.0.1:9/sea.mp4"}},
                   "media-form-ok");
        find<QPushButton>(videos, "media-share")->click();
        // Waits for the card rather than for a count, because the click needs the card to exist.
        QTRY_VERIFY_WITH_TIMEOUT(mediaCard(videos, QStringLiteral("海边")), kWait);
        QTest::mouseClick(mediaCard(videos, QStringLiteral("海边")), Qt::LeftButton);
        // Unlike the song's dialog, the video player is a page on the window's stack, so it is
        // recognised by the name of the top page and closed with pop().
        QTRY_VERIFY_WITH_TIMEOUT(ann->window->top()->objectName() == u"video-link-page", kWait);
        ann->window->pop();
    }
};

// The Q_OBJECT class is defined in this source file, so the moc output has to be included here,
// after the class.
QTEST_MAIN(BizBScreensTest)
#include "test_biz_b_screens.moc"
