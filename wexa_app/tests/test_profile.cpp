// Friend profile and block list against a real wexa-server: what the profile shows for a
// friend and for a stranger, blocking from the profile (the blocked user's messages then
// fail with the stated text), the block list and unblocking, which restores delivery.

#include "test_social_fixture.h"

#include "contacts/contacts_page.h"
#include "profile/blocklist_page.h"
#include "profile/friend_profile_page.h"
#include "ui/info_band.h"
#include "ui/row_list.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{
// The placeholder tells a missing row from one that is there with an empty value.
QString rowValue(QWidget *page, const char *key)
{
    auto *row = find<InfoRow>(page, key);
    return row ? row->value() : QStringLiteral("<none>");
}

// Searches that person's local message store, so a hit on the receiver's side means the message
// arrived there.
bool hasText(Person &who, const QString &conversationId, const QString &text)
{
    const auto rows = runTask(who.chat().dao().searchMessages(conversationId, text));
    return !rows.isEmpty();
}
} // namespace

class ProfileTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the server and any client are made. If the check below fails, QtTest skips
        // the tests and prints the server's output as the reason.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    void cleanupTestCase() { _server.reset(); }

    void friendAndStranger()
    {
        SocialFixture fixture(_server->baseUrl());
        auto me = fixture.person(QStringLiteral("林晓"));
        auto friendly = fixture.person(QStringLiteral("陈思远"), false);
        SocialFixture::befriend(*me, *friendly);
        runTask(friendly->chat().setFriendRemark(me->id(), QString()));
        // My remark differs from the nickname 陈思远, so the expected name 思远 shows that the profile
        // prefers the remark. Each side sets remarks through its own client, and the page under
        // test is mine.
        runTask(me->chat().setFriendRemark(friendly->id(), QStringLiteral("思远")));

        struct Case {
            QString userId;
            QString name;
            QString number;
            QString remark;
            QString phone;
            bool deleteRow;
        };
        const QList<Case> cases = {
            // The server masks other people's numbers, so no "电话" row.
            {friendly->id(), QStringLiteral("思远"),
             QStringLiteral("Wexa号 %1").arg(friendly->number()), QStringLiteral("思远"),
             QStringLiteral("<none>"), true},
            // Unknown everywhere: the id as name, "-" as number, no friend rows.
            {QStringLiteral("u-nobody"), QStringLiteral("u-nobody"), QStringLiteral("Wexa号 -"),
             QStringLiteral("<none>"), QStringLiteral("<none>"), false},
        };
        for (const Case &c : cases) {
            auto *page = me->push(new FriendProfilePage(me->chat(), c.userId));
            QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
            QCOMPARE(find<QLabel>(page, "profile-name")->text(), c.name);
            QCOMPARE(find<QLabel>(page, "profile-number")->text(), c.number);
            QCOMPARE(rowValue(page, "profile-remark"), c.remark);
            QCOMPARE(rowValue(page, "profile-phone"), c.phone);
            // No group is created in this test, so the count is zero for the friend as well as for
            // the stranger.
            QCOMPARE(rowValue(page, "profile-common-groups"), QStringLiteral("0 个"));
            QCOMPARE(find<InfoRow>(page, "profile-delete") != nullptr, c.deleteRow);
            // Calls need a known Wexa number.
            const bool callable = c.number != QStringLiteral("Wexa号 -");
            // The call rows exist in both cases and are only disabled for the stranger, whose
            // number line ends in "-".
            QCOMPARE(find<InfoRow>(page, "profile-call-voice")->isEnabled(), callable);
            QCOMPARE(find<InfoRow>(page, "profile-call-video")->isEnabled(), callable);
            me->window->pop();
        }
    }

    // Confirmations that block, delete a friend or sign out carry a red button wherever they
    // are asked; the friend's row opens its menu by a long press as by a right-click.
    void destructiveConfirmationsAreRed()
    {
        SocialFixture fixture(_server->baseUrl());
        auto me = fixture.person(QStringLiteral("林晓"));
        auto other = fixture.person(QStringLiteral("张伟"), false);
        SocialFixture::befriend(*me, *other);
        // Waits for the confirmation, notes whether its title and its OK button's role match, then
        // cancels. The result is taken before the click because the dialog may be gone afterwards.
        // Cancelling means nothing is really blocked, deleted or signed out, so the steps can
        // follow one another with the same two people.
        const auto askedInRed = [](const QString &title) {
            QDialog *dialog = nullptr;
            if (!waitUntil([&] { return (dialog = openDialog("confirm-dialog")) != nullptr; },
                           15000))
                return false;
            const bool red = dialog->windowTitle() == title &&
                             dialog->findChild<QPushButton *>(QStringLiteral("confirm-ok"))
                                     ->property("role")
                                     .toString() == u"destructive";
            dialog->findChild<QAbstractButton *>(QStringLiteral("confirm-cancel"))->click();
            return red;
        };

        auto *page = me->push(new FriendProfilePage(me->chat(), other->id()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        for (const auto &[key, title] :
             {std::pair{"profile-block", "加入黑名单"}, std::pair{"profile-delete", "删除好友"}}) {
            Q_EMIT find<InfoRow>(page, key)->clicked();
            QVERIFY2(askedInRed(QString::fromUtf8(title)), key);
        }
        // Both questions were cancelled, so the profile must not have changed.
        QVERIFY(!page->isBlocked());
        me->window->pop();

        me->shell->setCurrentTab(HomeShell::ContactsTab);
        auto *contacts = static_cast<ContactsPage *>(me->shell->page(HomeShell::ContactsTab));
        QTRY_VERIFY_WITH_TIMEOUT(!contacts->isLoading(), 15000);
        RowListView *list = contacts->list();
        int row = -1;
        // Friend rows are found by the key "f:" plus the user id. rowOf is retried until it gives
        // an index of at least 0, as the list may fill after loading ends, and the assignment
        // keeps that index for the next line.
        QTRY_VERIFY((row = list->rowModel()->rowOf(QStringLiteral("f:") + other->id())) >= 0);
        const QPoint center = list->visualRect(list->rowModel()->index(row)).center();
        // Pressed without a release: the button stays down while the retry below runs the event
        // loop, which gives the long press time to open the menu.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, center);
        // A QPointer turns null if the menu deletes itself, so the retries never touch a dead
        // object.
        QPointer<QMenu> menu;
        QTRY_VERIFY((menu = me->window->findChild<QMenu *>(
                         QStringLiteral("contacts-friend-menu"))) != nullptr &&
                    menu->isVisible());
        const QList<QAction *> actions = menu->actions();
        const auto remove = std::find_if(actions.begin(), actions.end(), [](QAction *action) {
            return action->text() == u"删除好友";
        });
        QVERIFY(remove != actions.end());
        (*remove)->trigger();
        // Triggering an action from code does not close its menu, as a user's click would, so it
        // is closed by hand.
        menu->close();
        QVERIFY(askedInRed(QStringLiteral("删除好友")));
        // The friend is still there, because askedInRed pressed cancel.
        QCOMPARE(runTask(me->chat().loadFriends()).size(), 1);
        // The hold's release opens nothing.
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, center);
        // Depth counts the pages pushed over the shell; 0 means the release was not taken for a
        // click on the row.
        QCOMPARE(me->window->depth(), 0);

        me->shell->setCurrentTab(HomeShell::MeTab);
        auto *logout = find<QAbstractButton>(me->shell->page(HomeShell::MeTab), "me-logout");
        QTRY_VERIFY(logout && logout->isVisible());
        logout->click();
        QVERIFY(askedInRed(QStringLiteral("退出登录")));
    }

    void blockStopsDeliveryUntilUnblocked()
    {
        SocialFixture fixture(_server->baseUrl());
        auto me = fixture.person(QStringLiteral("林晓"));
        auto other = fixture.person(QStringLiteral("张伟"), false);
        SocialFixture::befriend(*me, *other);
        // The sender must be online first, so that the failure seen later comes from the refusal
        // and not from a missing connection.
        QTRY_VERIFY_WITH_TIMEOUT(other->chat().wsState().value() == WsState::ready, 20000);
        // The same conversation id serves both sides: it finds the sender's failed message and, at
        // the end, the receiver's delivered one.
        const QString conv = runTask(other->chat().startDirect(me->number()));

        // Blocking from the profile, after the question.
        auto *page = me->push(new FriendProfilePage(me->chat(), other->id()));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        QCOMPARE(find<InfoRow>(page, "profile-block")->title(), QStringLiteral("加入黑名单"));
        // Set up ahead of the click, since the question does not exist yet; it presses OK once the
        // dialog shows.
        answerDialog("confirm-dialog", "confirm-ok");
        Q_EMIT find<InfoRow>(page, "profile-block")->clicked();
        // The bar text and the row's new title are compared only after the page reports the block,
        // as that may need the server's answer.
        QTRY_VERIFY_WITH_TIMEOUT(page->isBlocked(), 15000);
        QCOMPARE(barText(page), QStringLiteral("已加入黑名单"));
        QCOMPARE(find<InfoRow>(page, "profile-block")->title(), QStringLiteral("移出黑名单"));

        // The blocked user's message is refused with the stated text.
        const QString refused = runTask(other->chat().sendMessageContent(
            conv, kTextMessage, textContent(QStringLiteral("在吗")), QStringLiteral("在吗")));
        // Sending returns before the refusal is known, so the error is polled for; value_or stands
        // in an empty text while there is none.
        QTRY_COMPARE_WITH_TIMEOUT(other->chat().sendError().value().value_or(QString()),
                                  QStringLiteral("对方已将你加入黑名单，消息未送达"), 20000);
        // The lambda is called inside the macro's expression, so each retry queries the store
        // afresh. The sender keeps the refused message, exactly once, marked as failed.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto rows =
                    runTask(other->chat().dao().searchMessages(conv, QStringLiteral("在吗")));
                return rows.size() == 1 && rows.first().status == u"failed";
            }(),
            20000);
        me->window->pop();

        // The block list shows them; "移出" unblocks.
        auto *blocks = me->push(new BlocklistPage(me->chat()));
        QTRY_VERIFY_WITH_TIMEOUT(!blocks->isLoading() && blocks->items().size() == 1, 15000);
        QCOMPARE(blocks->items().first().userId, other->id());
        // The button gets a wait of its own because the rows may be built after items() is filled.
        QTRY_VERIFY(find<QPushButton>(blocks, "blocklist-remove"));
        find<QPushButton>(blocks, "blocklist-remove")->click();
        // Removal asks no question: the click alone has to empty the list, so no dialog answer is
        // prepared here.
        QTRY_VERIFY_WITH_TIMEOUT(blocks->items().isEmpty(), 15000);
        QCOMPARE(barText(blocks), QStringLiteral("已移出黑名单"));
        QTRY_VERIFY(find<QLabel>(blocks, "blocklist-empty")->isVisible());

        // Delivered again.
        runTask(other->chat().sendMessageContent(
            conv, kTextMessage, textContent(QStringLiteral("回来了")), QStringLiteral("回来了")));
        // Checked in my store and not the sender's, since the sender keeps even a refused message,
        // as seen above.
        QTRY_VERIFY_WITH_TIMEOUT(hasText(*me, conv, QStringLiteral("回来了")), 20000);
        Q_UNUSED(refused);
    }
};

QTEST_MAIN(ProfileTest)
#include "test_profile.moc"
