// Chat info and groups against a real wexa-server, as one scenario over the two roles a group
// has (owner and member): which rows each is offered, what their actions do on the server and
// in the store, invitations by token and by "wexagroup:" text, and leaving or dissolving while
// the group is open in the chats tab.

#include "test_social_fixture.h"

#include "chat/conversation_title.h"
#include "chat_info/chat_info_page.h"
#include "chat_info/create_group_dialog.h"
#include "chat_info/group_invite_dialog.h"
#include "chat_info/group_members_page.h"
#include "contacts/scan_page.h"
#include "ui/info_band.h"
#include "ui/row_list.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{
// isVisibleTo asks whether the widget would show once the page does, so the answer does not depend
// on the page being on screen. A widget that was never created counts as not shown, which lets one
// check cover rows that are hidden and rows that are left out.
bool shown(QWidget *page, const char *key)
{
    QWidget *w = find<QWidget>(page, key);
    return w && w->isVisibleTo(page);
}

// Opens the invitation dialog, reads its token and closes it again, so that the next call does not
// find the same dialog. The task runs detached because this function has to work the dialog while
// it is open. Returns an empty string when no dialog appears in time, so callers check for that.
QString inviteToken(Person &who, const QString &conv)
{
    runDetached(showGroupInviteDialog(who.shell, who.chat(), conv), QString());
    QDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = openDialog("group-invite-dialog")) != nullptr; }, 15000))
        return {};
    const QString token = dialog->findChild<QLabel *>(QStringLiteral("invite-token"))->text();
    dialog->findChild<QAbstractButton *>(QStringLiteral("invite-close"))->click();
    return token;
}
} // namespace

// The server is started once for all slots. Each slot builds its own SocialFixture and people, so
// a group made in one slot does not appear in the member counts of another.
class ChatInfoTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

private Q_SLOTS:
    // QtTest runs this before the other slots and skips them when it fails, so they need no check
    // of their own that the server is up.
    void initTestCase()
    {
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    // _data is declared after _server and would be destroyed before it. Resetting the server here
    // makes it go first, while its data directory still exists.
    void cleanupTestCase() { _server.reset(); }

    // A single group passes through all the steps, and each step builds on the state the last one
    // left: the newcomer must be removed before joining by token, and the member leaves before the
    // owner dissolves the group. Moving a step changes the member counts and page depths checked
    // later.
    void groupLifecycleByRole()
    {
        SocialFixture fixture(_server->baseUrl());
        auto owner = fixture.person(QStringLiteral("王雨桐"));
        auto member = fixture.person(QStringLiteral("刘洋"));
        auto newcomer = fixture.person(QStringLiteral("赵敏"));
        // The owner befriends both people, but only one goes into the group at first. The newcomer
        // is thus the one friend left for the picker to offer further down.
        SocialFixture::befriend(*owner, *member);
        SocialFixture::befriend(*owner, *newcomer);
        const QStringList ids{member->id()};
        const QString conv = runTask(owner->chat().createGroup(QStringLiteral("读书会"), ids));
        // convDto is read without waiting, so the member's service fetches its list first rather
        // than depending on when a push arrives.
        runTask(member->chat().refreshConversations());
        QVERIFY(member->chat().convDto(conv).has_value());

        // Rows each role is offered.
        struct Role {
            Person *who;
            bool owner;
        };
        const QList<Role> roles{{owner.get(), true}, {member.get(), false}};
        for (const Role &role : roles) {
            auto *info = role.who->push(new ChatInfoPage(role.who->chat(), conv));
            QTRY_VERIFY(info->isVisible());
            QCOMPARE(info->isOwner(), role.owner);
            for (const char *key : {"info-group-qr", "info-view-members", "info-announcement",
                                    "info-search", "info-muted", "info-pinned", "info-clear"})
                QVERIFY2(shown(info, key), key);
            // These four rows are what separates the roles: the first three belong to the owner,
            // and leaving is offered only to those who are not the owner.
            QCOMPARE(shown(info, "info-rename"), role.owner);
            QCOMPARE(shown(info, "info-dissolve"), role.owner);
            QCOMPARE(shown(info, "info-announcement-edit"), role.owner);
            QCOMPARE(shown(info, "info-leave"), !role.owner);
            QCOMPARE(find<QLabel>(info, "info-member-count")->text(), QStringLiteral("2 人"));
            auto *members = role.who->push(new GroupMembersPage(role.who->chat(), conv));
            QTRY_VERIFY(members->isVisible());
            QVERIFY(shown(members, "group-invite-qr"));
            QCOMPARE(shown(members, "group-add-member"), role.owner);
            // The owner's row carries the badge.
            const auto &rows = members->list()->rowModel()->rows();
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows.at(members->list()->rowModel()->rowOf(owner->id())).badge,
                     QStringLiteral("群主"));
            // Two pages were pushed for this role, so two are popped. The checks for depth 0 near
            // the end rely on every earlier page having been taken off.
            role.who->window->pop();
            role.who->window->pop();
        }
        // The server holds the line the screens draw.
        try {
            // Calls the service directly, past the screen that hides the row, so the refusal has
            // to come from below the page. runTask passes the exception on to the caller; if none
            // comes, QFAIL ends the test.
            runTask(member->chat().renameGroup(conv, QStringLiteral("我的群")));
            QFAIL("a member renamed the group");
        } catch (const ApiException &e) {
            QCOMPARE(e.code, 20004);
        }

        // Owner: rename (blanks around the same name send nothing), announcement.
        auto *info = owner->push(new ChatInfoPage(owner->chat(), conv));
        // The answer is prepared before the call, because runTask does not return until the prompt
        // has been dealt with. Trimmed, the text equals the current name, so no rename takes place
        // and the message bar stays empty.
        answerPrompt(QStringLiteral("  读书会  "));
        runTask(info->rename());
        QCOMPARE(barText(info), QString());
        answerPrompt(QStringLiteral("周末读书会"));
        runTask(info->rename());
        QCOMPARE(barText(info), QStringLiteral("群名已修改"));
        // Read without waiting: the cached name must already be the new one when rename ends.
        QCOMPARE(owner->chat().convDto(conv)->name, QStringLiteral("周末读书会"));
        answerPrompt(QStringLiteral("每周六下午三点"));
        runTask(info->editAnnouncement());
        QCOMPARE(barText(info), QStringLiteral("群公告已更新"));
        QTRY_VERIFY(shown(info, "info-announcement-preview"));
        // An announcement of blanks counts as empty and clears the old one. The text is then set
        // again because the member's part below reads it.
        answerPrompt(QStringLiteral("   "));
        runTask(info->editAnnouncement());
        QCOMPARE(barText(info), QStringLiteral("群公告已清空"));
        answerPrompt(QStringLiteral("每周六下午三点"));
        runTask(info->editAnnouncement());
        owner->window->pop();

        // The member sees the announcement and opens the viewer.
        runTask(member->chat().refreshConversations());
        auto *memberInfo = member->push(new ChatInfoPage(member->chat(), conv));
        QCOMPARE(find<QLabel>(memberInfo, "info-group-name")->text(), QStringLiteral("周末读书会"));
        // Emits the row's signal directly, so the check does not depend on where the row is laid
        // out.
        Q_EMIT find<InfoRow>(memberInfo, "info-announcement")->clicked();
        QTRY_VERIFY(openDialog("announcement-dialog"));
        QCOMPARE(
            openDialog("announcement-dialog")->findChild<QLabel *>("announcement-text")->text(),
            QStringLiteral("每周六下午三点"));
        openDialog("announcement-dialog")->accept();
        member->window->pop();

        // Owner adds the newcomer from the members screen, then removes them again.
        auto *members = owner->push(new GroupMembersPage(owner->chat(), conv));
        // Detached, since the picker must be operated from here while addMembers is still waiting
        // for it; runTask would not return before the dialog was answered.
        runDetached(members->addMembers(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(openDialog("pick-friends-dialog"), 15000);
        auto *pick = openDialog("pick-friends-dialog");
        auto *list = pick->findChild<QListWidget *>();
        // The friend who is already in the group is not offered, which leaves one of the owner's
        // two friends.
        QCOMPARE(list->count(), 1);
        list->item(0)->setCheckState(Qt::Checked);
        pick->findChild<QAbstractButton *>(QStringLiteral("pick-friends-add"))->click();
        // Adding goes on after the click, so the new size and then the message are polled. The
        // removal below runs under runTask and can be checked at once.
        QTRY_COMPARE_WITH_TIMEOUT(owner->chat().membersOf(conv).size(), 3, 15000);
        QTRY_COMPARE(barText(members), QStringLiteral("已添加 1 位成员"));
        const auto added = owner->chat().memberOf(conv, newcomer->id());
        QVERIFY(added);
        answerDialog("confirm-dialog", "confirm-ok");
        runTask(members->removeMember(*added));
        QCOMPARE(owner->chat().membersOf(conv).size(), 2);
        QCOMPARE(barText(members), QStringLiteral("已移出群聊"));
        owner->window->pop();

        // Invitations: each opening asks for a token; the scan screen takes it with or
        // without the prefix and refuses a bad one.
        const QString token = inviteToken(*owner, conv);
        QVERIFY(!token.isEmpty());
        // The first token is the one used to join below, so asking for a second must not make it
        // invalid.
        QVERIFY(inviteToken(*owner, conv) != token);
        auto *scan = newcomer->push(new ScanPage(newcomer->chat()));
        struct JoinCase {
            QString text;
            QString toast;
            // Whether the join gets as far as the confirmation dialog. Blanks and the prefix are
            // stripped first, so "  wexagroup:  " leaves nothing and is refused without a
            // question; preparing an answer for that case would leave it unused.
            bool asks;
        };
        const QList<JoinCase> joins{
            {QStringLiteral("  wexagroup:  "), QStringLiteral("请输入群邀请码"), false},
            {QStringLiteral("wexagroup:nope"), QStringLiteral("邀请码无效或已失效"), true},
            {QStringLiteral(" wexagroup:") + token, QStringLiteral("已加入群聊"), true},
        };
        for (const JoinCase &c : joins) {
            if (c.asks)
                answerDialog("confirm-dialog", "confirm-ok");
            runTask(scan->confirmJoin(c.text));
            // The message is read from the shell and not from the scan page, for the failed
            // attempts as well as the successful one.
            QCOMPARE(barText(newcomer->shell), c.toast);
        }
        QVERIFY(newcomer->chat().convDto(conv).has_value());
        // A successful join also opens the group in the chats tab; the selection may follow a
        // little later, hence the polling.
        QTRY_COMPARE(newcomer->chatPage()->selectedId(), std::optional<QString>(conv));

        // Leaving while the group is open: gone from store and cache, back on the shell.
        member->chatPage()->openConversation(conv, QStringLiteral("周末读书会"));
        auto *leaving = member->push(new ChatInfoPage(member->chat(), conv));
        QTRY_VERIFY(leaving->isVisible());
        answerDialog("confirm-dialog", "confirm-ok");
        runTask(leaving->leave());
        // Page, cache and stored row must all be gone when leave ends; only the selection in the
        // chats tab is given time to clear.
        QCOMPARE(member->window->depth(), 0);
        QVERIFY(!member->chat().convDto(conv));
        QVERIFY(!runTask(member->chat().dao().conversationById(conv)));
        QTRY_VERIFY(!member->chatPage()->selectedId());

        // Dissolving: the same for the owner, and the server no longer has the group.
        owner->chatPage()->openConversation(conv, QStringLiteral("周末读书会"));
        auto *dissolving = owner->push(new ChatInfoPage(owner->chat(), conv));
        answerDialog("confirm-dialog", "confirm-ok");
        runTask(dissolving->dissolve());
        QCOMPARE(owner->window->depth(), 0);
        QVERIFY(!owner->chat().convDto(conv));
        QTRY_VERIFY(!owner->chatPage()->selectedId());
        try {
            // The newcomer joined above and never left, so the refusal comes from the group being
            // gone. Any ApiException is accepted here, without a check of its code.
            runTask(newcomer->chat().createGroupInvite(conv));
            QFAIL("a dissolved group gave an invitation");
        } catch (const ApiException &) {
        }
    }

    // A nameless group's page is titled as its list entry; a long one-line announcement is
    // cut with "…" and leaves the switches inside a narrow window.
    void nameAndAnnouncementFitThePage()
    {
        SocialFixture fixture(_server->baseUrl());
        auto owner = fixture.person(QStringLiteral("王雨桐"));
        auto member = fixture.person(QStringLiteral("刘洋"));
        SocialFixture::befriend(*owner, *member);
        // The empty name makes every title fall back to one built from the members.
        const QString conv = runTask(owner->chat().createGroup(QString(), {member->id()}));
        // The 300 wide letters make the first line far longer than an 800 pixel window can show,
        // and the second line must not reach the row at all.
        const QString notice = QStringLiteral("每周六下午三点在图书馆见") +
                               QString(300, QLatin1Char('W')) + QStringLiteral("\n第二行");
        runTask(owner->chat().setGroupAnnouncement(conv, notice));
        owner->window->resize(800, 800);
        // The expected title is computed from the stored row with conversationTitle, so the test
        // does not spell out how a nameless group is titled.
        const auto row = runTask(owner->chat().dao().conversationById(conv));
        QVERIFY(row);
        const QString listTitle = conversationTitle(
            *row, [&](const QString &id) { return owner->chat().memberName(id); });
        // Rules out an empty or generic title, with which the comparisons below could agree
        // without any member name being used.
        QVERIFY(!listTitle.isEmpty() && listTitle != QStringLiteral("群聊"));

        owner->chatPage()->openConversation(conv, listTitle);
        QWidget *window = owner->window.get();
        QToolButton *open = nullptr;
        // The lookup is repeated on each attempt, because the button may not exist yet right after
        // the conversation is opened.
        QTRY_VERIFY((open = find<QToolButton>(window, "conversation-info")) &&
                    open->isVisibleTo(window));
        open->click();
        ChatInfoPage *info = nullptr;
        QTRY_VERIFY((info = window->findChild<ChatInfoPage *>()) && info->isVisible());
        QCOMPARE(info->groupName(), listTitle);
        QCOMPARE(find<QLabel>(info, "info-group-name")->text(), listTitle);
        // Positions are measured only after the page has reached the full width of the window;
        // earlier values could belong to an unfinished layout.
        QTRY_COMPARE(info->width(), window->width());
        for (const char *key : {"info-muted", "info-pinned"}) {
            auto *toggle = find<QWidget>(info, key);
            // Maps the right edge of the switch into window coordinates. A long announcement that
            // widened the page would push this edge beyond the window.
            QVERIFY2(toggle->mapTo(window, QPoint(toggle->width(), 0)).x() <= window->width(), key);
        }
        // The row holds several labels, so the announcement is picked out by how its text starts.
        const QList<QLabel *> subtitle =
            find<InfoRow>(info, "info-announcement")->findChildren<QLabel *>();
        const auto first = std::find_if(subtitle.begin(), subtitle.end(), [](QLabel *label) {
            return label->text().startsWith(QStringLiteral("每周六"));
        });
        QVERIFY(first != subtitle.end());
        QCOMPARE((*first)->text(), notice.section(QLatin1Char('\n'), 0, 0));
        // The label keeps the whole first line as its text, yet is narrower than that text needs,
        // so the cut happens in drawing and not in the stored string.
        QVERIFY((*first)->width() < (*first)->fontMetrics().horizontalAdvance((*first)->text()));
    }

    // The owner's long press on a member row opens the menu a right-click opens.
    void memberRowLongPress()
    {
        SocialFixture fixture(_server->baseUrl());
        auto owner = fixture.person(QStringLiteral("王雨桐"));
        auto member = fixture.person(QStringLiteral("刘洋"), false);
        SocialFixture::befriend(*owner, *member);
        const QString conv =
            runTask(owner->chat().createGroup(QStringLiteral("读书会"), {member->id()}));
        auto *members = owner->push(new GroupMembersPage(owner->chat(), conv));
        RowListView *list = members->list();
        int row = -1;
        // The row number is looked up again on each attempt and stays -1 until the member list has
        // loaded.
        QTRY_VERIFY((row = list->rowModel()->rowOf(member->id())) >= 0);
        // A row can be in the model before the view has laid it out; its rectangle is then empty
        // and its centre useless as a place to press.
        QTRY_VERIFY(list->isVisible() && !list->visualRect(list->rowModel()->index(row)).isEmpty());
        const QPoint center = list->visualRect(list->rowModel()->index(row)).center();
        // Only the press is sent. The menu has to open while the button is still held, so the
        // release waits until the menu has been checked and closed.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, center);
        // A QPointer turns null if the menu is deleted, so the polling does not touch a dead
        // object.
        QPointer<QMenu> menu;
        QTRY_VERIFY((menu = members->findChild<QMenu *>(QStringLiteral("group-member-menu"))) &&
                    menu->isVisible());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("移出群聊"));
        menu->close();
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, center);
        // Closing the menu without a choice, and the late release, must not remove anyone.
        QCOMPARE(owner->chat().membersOf(conv).size(), 2);
    }

    // Runs on the dialog alone, with made-up friends and no server. The button needs a name that
    // is not blank and at least one ticked friend, and the steps take away one of the two at a
    // time.
    void createGroupDialogRules()
    {
        QList<FriendDto> friends;
        for (const char *id : {"u1", "u2", "u3"}) {
            FriendDto f;
            f.userId = QString::fromLatin1(id);
            f.nickname = QStringLiteral("友") + f.userId;
            friends.append(f);
        }
        CreateGroupDialog dialog(friends);
        auto *create = dialog.findChild<QAbstractButton *>(QStringLiteral("group-create"));
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("group-name"));
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("group-members"));
        QVERIFY(!create->isEnabled());
        name->setText(QStringLiteral("  "));
        list->item(2)->setCheckState(Qt::Checked);
        QVERIFY(!create->isEnabled());
        name->setText(QStringLiteral(" 羽毛球 "));
        QVERIFY(create->isEnabled());
        list->item(0)->setCheckState(Qt::Checked);
        // Ticking order, not list order.
        QCOMPARE(dialog.chosen(), (QStringList{QStringLiteral("u3"), QStringLiteral("u1")}));
        QCOMPARE(dialog.groupName(), QStringLiteral("羽毛球"));
        // The name is still filled in, so the button goes off purely because nobody is ticked any
        // more.
        list->item(2)->setCheckState(Qt::Unchecked);
        list->item(0)->setCheckState(Qt::Unchecked);
        QVERIFY(!create->isEnabled());
        // Space ticks and unticks the current row.
        list->setCurrentRow(1);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(dialog.chosen(), QStringList{QStringLiteral("u2")});
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(dialog.chosen().isEmpty());
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(ChatInfoTest)
#include "test_chat_info.moc"
