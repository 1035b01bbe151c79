// The Discover page and the moments feed against a real wexa-server: module switches and the
// closed-module text, a post with a picture published by one user that a friend sees, likes
// and comments on, and a reload racing the next page.

#include "tcp_relay.h"
#include "test_social_fixture.h"

#include "biz/biz_api.h"
#include "biz/moments/moment_card.h"
#include "biz/moments/moment_thumbnail.h"
#include "biz/moments/moments_page.h"
#include "discover/discover_page.h"
#include "discover/module_grid.h"
#include "ui/detached.h"

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

// All tests share one server process, and its state carries over from one to the next. The first
// test switches the moments module off and back on, and the later ones need it on. Each test
// creates the people it works with.
class MomentsScreensTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

    // Runs the server's own program as a second process on the data directory of the running
    // server, which has to pick up the change without a restart. A failed check in here leaves
    // only this helper; the calling test is marked as failed but goes on.
    void switchModule(const char *key, const char *state)
    {
        QProcess command;
        command.start(wexa::testing::ServerProcess::program(),
                      {"--data-dir", _server->dataDir(), "module", key, state});
        QVERIFY(command.waitForFinished(30000));
        QCOMPARE(command.exitCode(), 0);
    }

    // Returns null when the page shows no card for the id. The tests look a card up again after a
    // reload and do not reuse an earlier pointer.
    static MomentCard *cardOf(MomentsPage *page, const QString &id)
    {
        for (MomentCard *card : page->findChildren<MomentCard *>()) {
            if (card->moment().id == id)
                return card;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before anything else is created, so the data directory named in the environment is a
        // temporary one.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    // Members are destroyed in reverse order, _data before _server. Resetting here ends the server
    // while that directory still exists.
    void cleanupTestCase() { _server.reset(); }

    void discoverFollowsTheSwitches()
    {
        SocialFixture fixture(_server->baseUrl());
        auto ann = fixture.person(QStringLiteral("安娜"));
        switchModule("moments", "off");

        ann->shell->setCurrentTab(HomeShell::DiscoverTab);
        auto *discover = static_cast<DiscoverPage *>(ann->shell->page(HomeShell::DiscoverTab));
        auto *status = find<QLabel>(discover, "discover-status");
        QTRY_VERIFY_WITH_TIMEOUT(discover->isLoaded(), 15000);
        QCOMPARE(status->text(), QStringLiteral("模块由管理员统一开关"));
        auto *moments = find<ModuleTile>(discover, "discover-tile-moments");
        auto *market = find<ModuleTile>(discover, "discover-tile-market");
        QVERIFY(moments->isSwitchedOff());
        QVERIFY(!market->isSwitchedOff());
        QVERIFY(!find<ModuleTile>(discover, "discover-tile-jobs")->isSwitchedOff());

        // A closed module says so and opens nothing.
        moments->click();
        QTRY_COMPARE(barText(discover), QStringLiteral("「朋友圈」已被管理员关闭"));
        QCOMPARE(TransientMessage::of(discover)->durationMs(), 1000);
        // The depth counts the screens above the shell; 0 means the click opened none.
        QCOMPARE(ann->window->depth(), 0);

        // Coming back from a module screen reloads the switches.
        switchModule("moments", "on");
        // The market serves as the detour because its tile is on, while the moments tile still
        // shows the state loaded earlier.
        market->click();
        QTRY_COMPARE(ann->window->depth(), 1);
        ann->window->pop();
        // The same tile pointer is asked again: a reload has to update the existing tiles, not
        // replace them.
        QTRY_VERIFY_WITH_TIMEOUT(!moments->isSwitchedOff(), 15000);
        moments->click();
        QTRY_VERIFY(qobject_cast<MomentsPage *>(ann->window->top()));
        ann->window->pop();
    }

    void postWithPictureIsSeenLikedAndCommented()
    {
        SocialFixture fixture(_server->baseUrl());
        auto ann = fixture.person(QStringLiteral("安娜"));
        auto bo = fixture.person(QStringLiteral("博文"));
        SocialFixture::befriend(*ann, *bo);

        QTemporaryDir pictures;
        const QString file = pictures.filePath(QStringLiteral("sea.png"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(file));

        auto *mine = ann->push(new MomentsPage(ann->chat()));
        // Replaces the file dialog. It returns the same picture twelve times, three more than a
        // post may hold, and keeps its own copy of the path because the page stores the function.
        mine->setImagePicker([file](QWidget *) { return QStringList(12, file); });
        QTRY_VERIFY_WITH_TIMEOUT(!mine->isLoading(), 15000);
        QTRY_VERIFY(find<QLabel>(mine, "empty-hint-text"));

        // Twelve chosen: the first nine stay.
        find<QToolButton>(mine, "moments-add-images")->click();
        QCOMPARE(mine->pickedImages().size(), 9);
        QCOMPARE(barText(mine), QStringLiteral("最多选择 9 张图片"));
        // With nine already picked, a further choice adds nothing and does not replace the earlier
        // ones.
        find<QToolButton>(mine, "moments-add-images")->click();
        QCOMPARE(mine->pickedImages().size(), 9);
        // Down to one picture with the badges.
        while (mine->pickedImages().size() > 1)
            find<QToolButton>(mine, "moments-unpick")->click();
        // The spaces around the text are there to be trimmed; the published post is compared
        // without them.
        find<QPlainTextEdit>(mine, "moments-composer")->setPlainText(QStringLiteral("  海边  "));
        find<QPushButton>(mine, "moments-post")->click();
        QTRY_VERIFY_WITH_TIMEOUT(mine->moments().size() == 1, 20000);
        // Composer and picked pictures are emptied once the post has gone through, ready for the
        // next one.
        QVERIFY(mine->pickedImages().isEmpty());
        QCOMPARE(find<QPlainTextEdit>(mine, "moments-composer")->toPlainText(), QString());
        const BizMoment posted = mine->moments().first();
        QCOMPARE(posted.text, QStringLiteral("海边"));
        QCOMPARE(posted.imageFileIds.size(), 1);
        QVERIFY(find<QToolButton>(cardOf(mine, posted.id), "moment-delete"));

        // The friend's feed shows it with its picture; no delete icon on someone else's post.
        auto *feed = bo->push(new MomentsPage(bo->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!feed->isLoading() && feed->moments().size() == 1, 15000);
        MomentCard *card = cardOf(feed, posted.id);
        QVERIFY(card);
        QVERIFY(!card->findChild<QToolButton *>(QStringLiteral("moment-delete")));
        auto *thumb = card->findChild<MomentThumbnail *>();
        QVERIFY(thumb);
        // The card can exist before its picture does; the thumbnail fetches it separately and
        // needs a wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(thumb->isLoaded(), 15000);

        // A like, then a comment, each reloading the feed.
        card->findChild<QToolButton *>(QStringLiteral("moment-like"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(feed->moments().first().liked, 15000);
        QCOMPARE(feed->moments().first().likes, 1);
        // The answer has to be arranged before the click that opens the prompt.
        answerPrompt(QStringLiteral("真美"));
        cardOf(feed, posted.id)
            ->findChild<QToolButton *>(QStringLiteral("moment-comment"))
            ->click();
        QTRY_COMPARE_WITH_TIMEOUT(feed->moments().first().comments.size(), 1, 15000);
        QCOMPARE(feed->moments().first().comments.first().text, QStringLiteral("真美"));
        // The comment must carry the friend's number and not that of the post's author.
        QCOMPARE(feed->moments().first().comments.first().authorWexaNo, bo->number());
        QTRY_VERIFY(find<QLabel>(feed, "moments-end"));

        // The author deletes it: gone without a reload, the friend's refresh agrees.
        answerDialog("confirm-dialog", "confirm-ok");
        find<QToolButton>(cardOf(mine, posted.id), "moment-delete")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(mine), QStringLiteral("已删除"), 15000);
        QVERIFY(mine->moments().isEmpty());
        // The friend's page still holds the old list until it loads again; nothing is pushed to
        // it.
        runTask(feed->_load());
        QVERIFY(feed->moments().isEmpty());
    }

    // A reload while the next page is on its way: that page followed the old list and is
    // dropped, so the new list is the first page alone, in order and without a gap.
    void reloadDropsTheNextPageAskedBeforeIt()
    {
        // Everything this person sends passes through the relay, so one chosen answer can be kept
        // back while the others go through.
        TcpRelay relay(_server->port());
        SocialFixture fixture(relay.baseUrl());
        auto cai = fixture.person(QStringLiteral("蔡文"));
        const QString token = cai->chat().session().accessToken;
        const int pageSize = BizApi::kMomentsPageSize;
        // One post more than a page holds: the first page shows posts 2 to pageSize + 1, and post
        // 1 is left for the next page.
        for (int i = 1; i <= pageSize + 1; ++i)
            runTask(cai->chat().biz().postMoment(token, QStringLiteral("第 %1 条").arg(i), {}),
                    15000);
        auto *feed = cai->push(new MomentsPage(cai->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!feed->isLoading(), 15000);
        QCOMPARE(feed->moments().size(), pageSize);
        QVERIFY(feed->hasMore());

        // Matches only requests for older posts. Loading the first page and publishing are not
        // delayed.
        relay.holdAnswers("/v1/biz/moments?before=");
        // Started without waiting, since its answer cannot arrive before the relay is released.
        runDetached(feed->_loadMore(), QStringLiteral("moments page failed: "));
        // Waiting for the held answer fixes the order: the older page was asked for before the new
        // post exists.
        QTRY_COMPARE_WITH_TIMEOUT(relay.held(), 1, 15000);
        // Published through the API and not through the page, so the feed learns of it only by the
        // reload that follows.
        runTask(cai->chat().biz().postMoment(token, QStringLiteral("新的一条"), {}), 15000);
        runTask(feed->_load(), 15000);
        relay.release();
        QTRY_VERIFY_WITH_TIMEOUT(!feed->findChild<QWidget *>(QStringLiteral("moments-more")),
                                 15000);

        // Had the late page been appended, its single post would make this pageSize + 1.
        QCOMPARE(feed->moments().size(), pageSize);
        QCOMPARE(feed->moments().first().text, QStringLiteral("新的一条"));
        // The new post pushes post 2 off the first page, so it runs from the new one down to post
        // 3. The late page held only post 1; appending it would have left post 2 missing in
        // between.
        QCOMPARE(feed->moments().last().text, QStringLiteral("第 3 条"));
        // Posts 2 and 1 are still to be fetched, so the reloaded list must offer a next page.
        QVERIFY(feed->hasMore());
    }
};

QTEST_MAIN(MomentsScreensTest)
#include "test_moments_screens.moc"
