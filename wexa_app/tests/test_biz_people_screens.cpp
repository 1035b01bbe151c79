// The jobs, dating and mail screens against a real wexa-server, each between two users: an
// application seen and decided by the publisher, a mutual like that opens the direct
// conversation, and a mail read by its recipient that the sender sees read; a failed first
// load of the dating screen.

#include "tcp_relay.h"
#include "test_social_fixture.h"

#include "biz/dating/dating_page.h"
#include "biz/jobs/jobs_page.h"
#include "biz/mail/mail_page.h"
#include "conversation/conversation_page.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{
constexpr int kWait = 20000;

// The card with that key in a list that shows text in one of its labels.
QWidget *cardWith(QWidget *list, const char *cardKey, const QString &text)
{
    // Returns the first match only, and contains() accepts part of a label, so the text must be
    // distinctive: 12 would also match a card that shows 123. Callers look a card up again after
    // the list changes, because the old widget may have been replaced.
    for (QWidget *card : list->findChildren<QWidget *>(QString::fromLatin1(cardKey))) {
        for (QLabel *label : card->findChildren<QLabel *>()) {
            if (label->text().contains(text))
                return card;
        }
    }
    // Null means that no such card is shown at the moment, which lets callers poll for a card or
    // check that it is absent.
    return nullptr;
}

// Only starts the reload and returns before the answer is in, so callers must wait for the data
// they expect.
void refresh(QWidget *page)
{
    find<QToolButton>(page, "scaffold-refresh")->click();
}
} // namespace

// Plays two users against each other on one shared server: one acts on a page, the other loads or
// refreshes a page and must see the effect. An open page is refreshed before the other side's
// change is expected on it. Each test makes its own fixture and users, and checks the page's data
// as well as the cards built from it. One test puts a relay between client and server to cut the
// connection.
class BizPeopleScreensTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the server and the clients, which are created after it and may read the
        // variable when they start.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    // Stops the server before the temporary directory is removed, since _data is destroyed ahead
    // of _server.
    void cleanupTestCase() { _server.reset(); }

    void applicationReachesThePublisher()
    {
        SocialFixture fixture(_server->baseUrl());
        auto boss = fixture.person(QStringLiteral("周老板"));
        auto seeker = fixture.person(QStringLiteral("李同学"));

        auto *board = boss->push(new JobsPage(boss->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!board->isLoading(), kWait);
        // A title without a company is refused, and the empty list of own jobs afterwards shows
        // that nothing was published.
        fillDialog("job-form-dialog", {{"job-title", "Qt 工程师"}}, "job-form-ok");
        find<QPushButton>(board, "jobs-publish")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(board), QStringLiteral("请填写职位与公司"), kWait);
        QVERIFY(board->myJobs().isEmpty());
        fillDialog("job-form-dialog",
                   {{"job-title", " Qt 工程师 "},
                    {"job-company", "海风科技"},
                    {"job-city", "厦门"},
                    {"job-description", "桌面客户端开发"}},
                   "job-form-ok");
        find<QPushButton>(board, "jobs-publish")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(board), QStringLiteral("职位已发布"), kWait);
        QCOMPARE(board->myJobs().size(), 1);
        // The title was typed with spaces at both ends, so equality here shows that it was
        // trimmed.
        QCOMPARE(board->myJobs().first().title, QStringLiteral("Qt 工程师"));
        // The own job reads "我发布的" on the open list and cannot be applied to.
        QWidget *own = cardWith(find<QWidget>(board, "jobs-all"), "job-card", "Qt 工程师");
        QVERIFY(own);
        QVERIFY(!find<QPushButton>(own, "job-own")->isEnabled());
        QVERIFY(!find<QPushButton>(own, "job-apply"));

        // This page is created after the job was published, so its first load already contains the
        // job and no refresh is needed.
        auto *jobs = seeker->push(new JobsPage(seeker->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!jobs->isLoading(), kWait);
        QWidget *card = cardWith(find<QWidget>(jobs, "jobs-all"), "job-card", "Qt 工程师");
        QVERIFY(card);
        // The answer is prepared first, because the click on the next line is what opens the
        // prompt.
        answerPrompt(QStringLiteral("三年 Qt 经验"));
        find<QPushButton>(card, "job-apply")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(jobs), QStringLiteral("投递成功"), kWait);
        QCOMPARE(jobs->applications().size(), 1);
        // Status 0 is shown as 待处理 on the card; approval below turns it into 1, shown as 已通过.
        QCOMPARE(jobs->applications().first().status, 0);
        QVERIFY(jobs->jobs().first().applied);
        // Looked up again, since applying may have rebuilt the list and left the earlier pointer
        // pointing to a deleted card.
        card = cardWith(find<QWidget>(jobs, "jobs-all"), "job-card", "Qt 工程师");
        QVERIFY(!find<QPushButton>(card, "job-apply"));
        // The applicant's own application has no decision buttons.
        QWidget *sent = find<QWidget>(jobs, "jobs-applications");
        QVERIFY(cardWith(sent, "application-card", "待处理"));
        QVERIFY(!find<QPushButton>(sent, "application-approve"));

        // The publisher sees it with the message and approves it.
        refresh(board);
        // The publisher's page was loaded before the application existed. Waiting for one entry
        // also makes the later calls to first() valid.
        QTRY_COMPARE_WITH_TIMEOUT(board->applications().size(), 1, kWait);
        board->setCurrentTab(2);
        QWidget *received = find<QWidget>(board, "jobs-applications");
        // Polled separately from the data, because the cards may be built a little later than the
        // list they show.
        QTRY_VERIFY(cardWith(received, "application-card", "三年 Qt 经验"));
        QTRY_VERIFY(cardWith(received, "application-card", QString::number(seeker->number())));
        // Confirms the dialog that the approve click opens, so it has to be in place before that
        // click.
        answerDialog("confirm-dialog", "confirm-ok");
        find<QPushButton>(received, "application-approve")->click();
        QTRY_COMPARE_WITH_TIMEOUT(board->applications().first().status, 1, kWait);
        QTRY_VERIFY(cardWith(received, "application-card", "已通过"));
        // A decided application must not be open to a second decision.
        QVERIFY(!find<QPushButton>(received, "application-approve"));

        refresh(jobs);
        QTRY_COMPARE_WITH_TIMEOUT(jobs->applications().first().status, 1, kWait);
        // sent is the list's container, kept from before the refresh; only the card inside it is
        // looked up anew.
        QTRY_VERIFY(cardWith(sent, "application-card", "已通过"));
    }

    void mutualLikeOpensTheConversation()
    {
        SocialFixture fixture(_server->baseUrl());
        auto he = fixture.person(QStringLiteral("王磊"));
        auto she = fixture.person(QStringLiteral("苏晴"));

        auto *his = he->push(new DatingPage(he->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!his->isLoading(), kWait);
        QVERIFY(!his->profile());
        // isVisibleTo asks whether the view would show if the page did, so the result does not
        // depend on the window being on screen.
        QVERIFY(find<QWidget>(his, "dating-create-view")->isVisibleTo(his));
        // The year 1899 is refused with a message, and no profile may exist afterwards; otherwise
        // the page would leave its create view.
        fillDialog("dating-form-dialog", {{"dating-year", "1899"}}, "dating-form-ok");
        find<QPushButton>(his, "dating-create")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(his), QStringLiteral("出生年份不正确"), kWait);
        QVERIFY(!his->profile());
        fillDialog("dating-form-dialog",
                   {{"dating-year", "1994"}, {"dating-city", " 杭州 "}, {"dating-bio", "爱爬山"}},
                   "dating-form-ok");
        find<QPushButton>(his, "dating-create")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(his), QStringLiteral("资料已保存"), kWait);
        QVERIFY(his->profile());
        QCOMPARE(his->profile()->city, QStringLiteral("杭州"));
        QVERIFY(find<QWidget>(his, "dating-tabs")->isVisibleTo(his));

        auto *hers = she->push(new DatingPage(she->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!hers->isLoading(), kWait);
        // His form left the gender as it was, while hers picks 女; male() being false below shows
        // that the choice reached the saved profile.
        fillDialog("dating-form-dialog", {{"dating-gender-女", ""}, {"dating-year", "1996"}},
                   "dating-form-ok");
        find<QPushButton>(hers, "dating-create")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(hers), QStringLiteral("资料已保存"), kWait);
        QVERIFY(hers->profile() && !hers->profile()->male());

        // She likes him first: he waits for an answer.
        const QString himText = QStringLiteral("Wexa号 ") + QString::number(he->number());
        QWidget *him = cardWith(find<QWidget>(hers, "dating-candidates"), "dating-card", himText);
        QVERIFY(him);
        find<QPushButton>(him, "dating-like")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(hers), QStringLiteral("已喜欢，等待对方回应"), kWait);
        // A like from one side only is not a match yet, so her list has to stay empty.
        QVERIFY(hers->matches().isEmpty());

        // He sees that she likes him; his like makes it mutual.
        refresh(his);
        const QString herText = QStringLiteral("Wexa号 ") + QString::number(she->number());
        QWidget *candidates = find<QWidget>(his, "dating-candidates");
        // The card is searched for in each poll. The && stops at a missing card, so find is never
        // called on a null parent.
        QTRY_VERIFY_WITH_TIMEOUT(
            cardWith(candidates, "dating-card", herText) &&
                find<QWidget>(cardWith(candidates, "dating-card", herText), "dating-likes-me"),
            kWait);
        find<QPushButton>(cardWith(candidates, "dating-card", herText), "dating-like")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(his),
                                  QStringLiteral("心动匹配成功，去「互相喜欢」看看吧"), kWait);
        // The match is listed as soon as the message appears, without another refresh, and it
        // carries her user id, which the conversation step below relies on.
        QCOMPARE(his->matches().size(), 1);
        QCOMPARE(his->matches().first().userId, she->id());

        // "发消息" on the match opens the direct conversation with her, found by her id: she
        // buys a vanity number after his list was loaded, and her old one is released.
        const auto numbers =
            runTask(she->chat().biz().vanityNumbers(she->chat().session().accessToken), kWait);
        QVERIFY(!numbers.isEmpty());
        runTask(she->chat().biz().purchaseVanity(she->chat().session().accessToken,
                                                 numbers.first().wexaNo),
                kWait);
        his->setCurrentTab(1);
        // herText still holds her old number. It finds the card because his list has not been
        // reloaded since the purchase, which is the stale state this step needs.
        QWidget *match = cardWith(find<QWidget>(his, "dating-matches"), "dating-card", herText);
        QVERIFY(match);
        find<QPushButton>(match, "dating-message")->click();
        // The wide window shows it beside the chat list, on the chats tab.
        QWidget *window = he->window.get();
        // The window may hold conversation pages that are hidden, so only one that is visible
        // within it counts. Null means that none is shown yet, which keeps the poll going.
        const auto shown = [window]() -> ConversationPage * {
            for (ConversationPage *page : window->findChildren<ConversationPage *>()) {
                if (page->isVisibleTo(window))
                    return page;
            }
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), kWait);
        // A page was pushed earlier in this test, so a depth of 0 shows that the conversation was
        // not stacked on top of it.
        QCOMPARE(he->window->depth(), 0);
        // Asks for the direct conversation by her user id and expects the one on screen, so both
        // ways must lead to the same conversation.
        const QString direct = runTask(he->chat().startDirectWith(she->id()), kWait);
        QCOMPARE(shown()->conversationId(), direct);

        // Her page still has the empty match list from her one-sided like, and needs a reload to
        // learn that he answered.
        refresh(hers);
        QTRY_COMPARE_WITH_TIMEOUT(hers->matches().size(), 1, kWait);
        QVERIFY(find<QPushButton>(find<QWidget>(hers, "dating-matches"), "dating-message"));
    }

    // A first load that fails shows the failure with "重试", not the prompt to create a
    // profile (saving that would overwrite the real one); 重试 then shows the profile.
    void failedFirstLoadIsNoMissingProfile()
    {
        // Declared before the fixture so that it is destroyed after it: the clients connect
        // through the relay and must not outlive it.
        TcpRelay relay(_server->port());
        SocialFixture fixture(relay.baseUrl());
        auto he = fixture.person(QStringLiteral("赵宇"));
        // Saved through the API and not through the page, so that a profile exists on the server
        // while the page has yet to make its first load.
        const BizDatingProfile saved =
            runTask(he->chat().biz().saveDatingProfile(
                        he->chat().session().accessToken, QStringLiteral("male"), 1990,
                        QStringLiteral("厦门"), QString(), QString()),
                    kWait);
        QCOMPARE(saved.city, QStringLiteral("厦门"));

        // Cut before the page is created, otherwise its first load could still get through.
        relay.setOnline(false);
        auto *page = he->push(new DatingPage(he->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kWait);
        // Loading ends on failure too, so isLoading() alone cannot tell the outcome; hasLoaded()
        // stays false until a load has succeeded.
        QVERIFY(!page->hasLoaded());
        QVERIFY(find<QWidget>(page, "load-failed")->isVisibleTo(page));
        QVERIFY(!find<QLabel>(page, "load-failed-text")->text().isEmpty());
        // Neither view may show, because the page does not know yet whether a profile exists.
        QVERIFY(!find<QWidget>(page, "dating-create-view")->isVisibleTo(page));
        QVERIFY(!find<QWidget>(page, "dating-tabs")->isVisibleTo(page));

        // The connection has to be back before the retry is clicked, as the retry is a new load
        // over the same relay.
        relay.setOnline(true);
        find<QPushButton>(page, "load-retry")->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->hasLoaded(), kWait);
        QVERIFY(page->profile());
        // The city saved before the cut comes back, so the retry loaded the existing profile and
        // did not start a new one.
        QCOMPARE(page->profile()->city, QStringLiteral("厦门"));
        QVERIFY(find<QWidget>(page, "dating-tabs")->isVisibleTo(page));
        QVERIFY(!find<QWidget>(page, "dating-create-view")->isVisibleTo(page));
    }

    void mailIsReadByItsRecipient()
    {
        SocialFixture fixture(_server->baseUrl());
        auto writer = fixture.person(QStringLiteral("陈老师"));
        auto reader = fixture.person(QStringLiteral("小林"));

        auto *outbox = writer->push(new MailPage(writer->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!outbox->isLoading(), kWait);
        // Subject and body are filled, so the recipient abc is what gets refused: text that is not
        // a number gets the same message as an empty field.
        fillDialog("mail-form-dialog",
                   {{"mail-to", "abc"}, {"mail-subject", "周末聚餐"}, {"mail-body", "七点"}},
                   "mail-form-ok");
        find<QPushButton>(outbox, "mail-compose")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(outbox), QStringLiteral("请填写收件人、主题和正文"),
                                  kWait);
        fillDialog("mail-form-dialog",
                   {{"mail-to", QString::number(reader->number())},
                    {"mail-subject", " 周末聚餐 "},
                    {"mail-body", "周六晚上七点，老地方。"}},
                   "mail-form-ok");
        find<QPushButton>(outbox, "mail-compose")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(outbox), QStringLiteral("已发送"), kWait);
        // Sending moves the page from the inbox to tab 1, where the new mail is already listed.
        QCOMPARE(outbox->currentTab(), 1);
        QCOMPARE(outbox->sent().size(), 1);
        QCOMPARE(outbox->sent().first().subject, QStringLiteral("周末聚餐"));
        // readAt is an optional time, and empty means that the recipient has not opened the mail.
        QVERIFY(!outbox->sent().first().readAt);
        // Sent mails never show as unread.
        QVERIFY(!find<QWidget>(find<QWidget>(outbox, "mail-sent"), "mail-unread-dot"));

        // Created after the mail was sent, so the first load brings it in; opening the mailbox
        // alone must not mark it as read.
        auto *inbox = reader->push(new MailPage(reader->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!inbox->isLoading(), kWait);
        QCOMPARE(inbox->inbox().size(), 1);
        QVERIFY(!inbox->inbox().first().readAt);
        QWidget *list = find<QWidget>(inbox, "mail-inbox");
        QWidget *card = cardWith(list, "mail-card", "周末聚餐");
        // The && keeps find from being called on a null card if the subject is not listed.
        QVERIFY(card && find<QWidget>(card, "mail-unread-dot"));
        QVERIFY(cardWith(list, "mail-card", QString::number(writer->number())));
        // Opening the mail is what marks it as read. The dialog appears first, and readAt is
        // waited for separately because it may follow later.
        press(card);
        QTRY_VERIFY_WITH_TIMEOUT(openDialog("mail-read-dialog"), kWait);
        QCOMPARE(find<QLabel>(openDialog("mail-read-dialog"), "mail-read-body")->text(),
                 QStringLiteral("周六晚上七点，老地方。"));
        QTRY_VERIFY_WITH_TIMEOUT(inbox->inbox().first().readAt.has_value(), kWait);
        // Searches the whole list for a dot, which works because this is the only mail in it. The
        // dialog is still open here, so the dot goes without waiting for it to close.
        QTRY_VERIFY(!find<QWidget>(list, "mail-unread-dot"));
        find<QPushButton>(openDialog("mail-read-dialog"), "mail-read-button-0")->click();
        QTRY_VERIFY(!openDialog("mail-read-dialog"));

        // The sender's copy had no readAt when it was sent; the reload brings the time the
        // recipient's reading has set on the server.
        refresh(outbox);
        QTRY_VERIFY_WITH_TIMEOUT(outbox->sent().first().readAt.has_value(), kWait);
    }
};

// The test functions run in the order they are declared, all against the server started in
// initTestCase.
QTEST_MAIN(BizPeopleScreensTest)
#include "test_biz_people_screens.moc"
