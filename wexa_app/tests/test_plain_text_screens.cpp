// Text another user typed reaches the screens as typed: a nickname, a group's name and
// announcement, a shop, product, job, application, mail and post, all set to markup against a
// real wexa-server, show their characters and never draw a tag, on every screen that shows
// them (theme installed as the app entry does).

#include "test_social_fixture.h"

#include "biz/biz_api.h"
#include "biz/jobs/jobs_page.h"
#include "biz/mail/mail_page.h"
#include "biz/market/market_page.h"
#include "biz/moments/moments_page.h"
#include "chat_info/chat_info_page.h"
#include "conversation/conversation_page.h"
#include "outside_text.h"
#include "profile/friend_profile_page.h"
#include "ui/info_band.h"
#include "ui/theme.h"

#include <QLabel>
#include <QtTest>

#include <functional>

using namespace wexa;
using namespace wexa::testing;

namespace
{
// In milliseconds, for the waits that may need a server's answer; the other waits use waitUntil's
// default.
constexpr int kWait = 20000;

// The visible top-level dialog with that key, once it shows.
QDialog *awaitDialog(const char *key)
{
    // The predicate stores each lookup, so after a timeout the last one, null, is returned and the
    // caller's check fails with the row's name.
    QDialog *dialog = nullptr;
    waitUntil([&] { return (dialog = openDialog(key)) != nullptr; }, kWait);
    return dialog;
}

// Returns the page even when the wait ran out, so a row can store the pointer and hand it on in
// one expression; the checks on the screen then decide.
template <typename Page> Page *loaded(Page *page)
{
    waitUntil([&] { return page->isVisible() && !page->isLoading(); }, kWait);
    return page;
}
} // namespace

class PlainTextScreensTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

private Q_SLOTS:
    void initTestCase()
    {
        theme::install();
        // Set before the server and the clients are created, so a run starts from an empty
        // directory of its own.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    // Members are destroyed in reverse order, _data first, so the server is released here while
    // the directory still exists.
    void cleanupTestCase() { _server.reset(); }

    void othersTextShowsAsTyped()
    {
        SocialFixture fixture(_server->baseUrl());
        // My own name is plain, so the markup met on my screens comes from the texts set below.
        auto me = fixture.person(QStringLiteral("林晓"));
        auto them = fixture.person(kMarkup);
        SocialFixture::befriend(*me, *them);
        const QString group = runTask(them->chat().createGroup(kMarkup, {me->id()}));
        runTask(them->chat().setGroupAnnouncement(group, kMarkup));
        // The group was made through the other person's client, so mine fetches its conversations
        // before the group info page opens.
        runTask(me->chat().refreshConversations());
        BizApi &theirBiz = them->chat().biz();
        const QString theirs = them->chat().session().accessToken;
        runTask(theirBiz.applyMerchant(theirs, kMarkup));
        runTask(theirBiz.createProduct(theirs, kMarkup, kMarkup, 1999, 3));
        const BizJob job =
            runTask(theirBiz.createJob(theirs, kMarkup, kMarkup, kMarkup, kMarkup, kMarkup));
        runTask(me->chat().biz().applyJob(me->chat().session().accessToken, job.id, kMarkup));
        runTask(theirBiz.sendMail(theirs, me->number(), kMarkup, kMarkup));
        runTask(theirBiz.postMoment(theirs, kMarkup, {}));

        // Each row opens a screen (or a dialog of it) and gives what to look at.
        struct Row {
            const char *screen;
            std::function<QWidget *()> open;
        };
        // These are filled in as the rows run and read by later rows: the delete confirmation
        // needs the profile that the first row opened, and the product sheet needs the market. The
        // rows therefore have to keep their order.
        FriendProfilePage *profile = nullptr;
        ChatInfoPage *info = nullptr;
        MarketPage *market = nullptr;
        MailPage *mail = nullptr;
        const QList<Row> rows{
            {"friend profile",
             [&] {
                 return profile = loaded(me->push(new FriendProfilePage(me->chat(), them->id())));
             }},
            {"delete-friend confirmation",
             [&]() -> QWidget * {
                 // awaitDialog starts only once the emit has returned, so the handler must open
                 // its dialog without a blocking exec.
                 Q_EMIT find<InfoRow>(profile, "profile-delete")->clicked();
                 return awaitDialog("confirm-dialog");
             }},
            {"group info",
             [&]() -> QWidget * {
                 info = me->push(new ChatInfoPage(me->chat(), group));
                 waitUntil([&] { return info->isVisible(); });
                 return info;
             }},
            {"announcement",
             [&]() -> QWidget * {
                 Q_EMIT find<InfoRow>(info, "info-announcement")->clicked();
                 return awaitDialog("announcement-dialog");
             }},
            {"conversation title",
             [&]() -> QWidget * {
                 // The conversation shows on the shell, under the pages pushed so far.
                 while (me->window->depth() > 0)
                     me->window->pop();
                 const QString direct = runTask(me->chat().startDirect(them->number()));
                 // The markup is passed in as the title as well, and the wait below insists on
                 // finding it in the label, so a title left from another conversation is not
                 // accepted.
                 me->chatPage()->openConversation(direct, kMarkup);
                 QLabel *title = nullptr;
                 waitUntil([&] {
                     return (title = find<QLabel>(me->window.get(), "conversation-title")) &&
                            title->isVisibleTo(me->window.get()) && title->text().contains(kMarkup);
                 });
                 return title ? title->parentWidget() : nullptr;
             }},
            {"market", [&] { return market = loaded(me->push(new MarketPage(me->chat()))); }},
            {"product sheet",
             [&]() -> QWidget * {
                 // The card may be built some time after the page reports that it has loaded, so
                 // it is polled for; a null result fails this row instead of crashing in press.
                 QWidget *card = nullptr;
                 waitUntil([&] { return (card = find<QWidget>(market, "product-card")); });
                 if (!card)
                     return nullptr;
                 press(card);
                 // Waits for the button inside the sheet, not just the sheet, so that its content
                 // exists when it is examined. The search starts at the window because the sheet
                 // need not be a child of the page.
                 waitUntil([&] { return find<QWidget>(market->window(), "product-sheet-action"); });
                 return find<QWidget>(market->window(), "product-sheet");
             }},
            {"jobs", [&] { return loaded(me->push(new JobsPage(me->chat()))); }},
            {"applications to the publisher",
             [&]() -> QWidget * {
                 auto *board = loaded(them->push(new JobsPage(them->chat())));
                 waitUntil([&] { return board->applications().size() == 1; }, kWait);
                 board->setCurrentTab(2);
                 return find<QWidget>(board, "jobs-applications");
             }},
            {"mail box", [&] { return mail = loaded(me->push(new MailPage(me->chat()))); }},
            {"mail reading",
             [&]() -> QWidget * {
                 QWidget *card = nullptr;
                 waitUntil([&] { return (card = find<QWidget>(mail, "mail-card")); });
                 if (!card)
                     return nullptr;
                 press(card);
                 return awaitDialog("mail-read-dialog");
             }},
            {"moments", [&] { return loaded(me->push(new MomentsPage(me->chat()))); }},
        };
        for (const Row &row : rows) {
            QWidget *shown = row.open();
            QVERIFY2(shown, row.screen);
            // Cards and lists fill in after the load; give them their turn.
            QTest::qWait(50);
            // Two checks are needed: a screen that showed none of the text would have no label
            // drawing markup and pass this one, but it fails showsAsTyped below.
            const QStringList markup = markupLabels(shown);
            QVERIFY2(markup.isEmpty(), qPrintable(QString::fromLatin1(row.screen) +
                                                  QStringLiteral(" draws markup: ") +
                                                  markup.join(QStringLiteral(" | "))));
            QVERIFY2(showsAsTyped(shown), row.screen);
            // Closing the dialog keeps it from being found again by the next awaitDialog with the
            // same key. Rejecting also declines the delete-friend question, so the friendship is
            // still there for the rows that follow.
            if (auto *dialog = qobject_cast<QDialog *>(shown))
                dialog->reject();
        }
    }
};

QTEST_MAIN(PlainTextScreensTest)
#include "test_plain_text_screens.moc"
