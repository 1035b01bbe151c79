// Contacts and friends against a real wexa-server: a request found by Wexa号, sent with the
// default greeting, accepted from the contacts tab, after which both see each other and a
// tap opens their direct conversation; phone search respects the other user's switch.

#include "test_social_fixture.h"

#include "contacts/add_friend_page.h"
#include "contacts/contacts_page.h"
#include "ui/row_list.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{
// The titles in row order. Section headers such as 好友（0） are rows of the model as well, so one
// list serves to check both people and counts.
QStringList titles(ContactsPage *page)
{
    QStringList out;
    for (const RowItem &row : page->list()->rowModel()->rows())
        out.append(row.title);
    return out;
}
} // namespace

// Both tests share one server process, while each builds its own fixture and its own people, so
// neither depends on friendships the other made.
class ContactsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerProcess> _server;
    QTemporaryDir _data;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the server and the pages are created, so that whatever reads the variable
        // later finds the temporary directory.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = std::make_unique<ServerProcess>();
        // The server's own output becomes the failure text, because a bare false would not tell
        // why it did not start.
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    void cleanupTestCase() { _server.reset(); }

    void requestAcceptedMakesFriendsBothWays()
    {
        SocialFixture fixture(_server->baseUrl());
        auto alice = fixture.person(QStringLiteral("安娜"));
        auto bob = fixture.person(QStringLiteral("博文"));

        // Alice finds Bob by his number and sends the request with the greeting cleared.
        auto *add = alice->push(new AddFriendPage(alice->chat()));
        find<QLineEdit>(add, "addsearch-input")->setText(QString::number(bob->number()));
        // Return starts the search as a user would. The answer comes over the network, so the
        // result is polled for up to 15 seconds.
        QTest::keyClick(find<QLineEdit>(add, "addsearch-input"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(add->found().has_value(), 15000);
        QCOMPARE(find<QLabel>(add, "addsearch-name")->text(), QStringLiteral("博文"));
        // With this field empty the request still carries a text: Bob's page shows 我是 Wexa 用户
        // further down.
        find<QLineEdit>(add, "addsearch-message")->clear();
        find<QPushButton>(add, "addsearch-send")->click();
        QTRY_VERIFY_WITH_TIMEOUT(add->wasSent(), 15000);
        QCOMPARE(find<QPushButton>(add, "addsearch-send")->text(), QStringLiteral("已发送"));
        // The disabled button keeps a second click from sending the same request again; a new
        // search is what enables it.
        QVERIFY(!find<QPushButton>(add, "addsearch-send")->isEnabled());
        // Searching again allows another request.
        QTest::keyClick(find<QLineEdit>(add, "addsearch-input"), Qt::Key_Return);
        // found() alone could be satisfied by the result of the first search, so the new one must
        // have ended too before the button is checked.
        QTRY_VERIFY_WITH_TIMEOUT(add->found().has_value() && !add->isSearching(), 15000);
        QVERIFY(find<QPushButton>(add, "addsearch-send")->isEnabled());
        alice->window->pop();

        // Bob's contacts tab shows the request with the default greeting and accepts it.
        bob->shell->setCurrentTab(HomeShell::ContactsTab);
        // The cast is unchecked: it relies on the shell keeping a ContactsPage at ContactsTab.
        auto *contacts = static_cast<ContactsPage *>(bob->shell->page(HomeShell::ContactsTab));
        QTRY_VERIFY_WITH_TIMEOUT(!contacts->isLoading() && contacts->requests().size() == 1, 15000);
        QCOMPARE(contacts->requests().first().message, QStringLiteral("我是 Wexa 用户"));
        QVERIFY(titles(contacts).contains(QStringLiteral("新的朋友（1）")));
        QVERIFY(titles(contacts).contains(QStringLiteral("好友（0）")));
        // A filled requests() does not prove that the row's widget exists yet, so the button
        // itself is waited for before it is clicked.
        QTRY_VERIFY(find<QPushButton>(contacts, "request-accept"));
        find<QPushButton>(contacts, "request-accept")->click();
        QTRY_COMPARE_WITH_TIMEOUT(barText(contacts), QStringLiteral("已添加 安娜 为好友"), 15000);
        // The message in the bar may come before the lists are loaded again. Once the friend is
        // there, the request must have left the other list.
        QTRY_VERIFY_WITH_TIMEOUT(!contacts->isLoading() && contacts->friends().size() == 1, 15000);
        QCOMPARE(contacts->friends().first().userId, alice->id());
        QVERIFY(contacts->requests().isEmpty());
        QVERIFY(titles(contacts).contains(QStringLiteral("好友（1）")));

        // Alice's tab lists Bob.
        alice->shell->setCurrentTab(HomeShell::ContactsTab);
        auto *aliceContacts =
            static_cast<ContactsPage *>(alice->shell->page(HomeShell::ContactsTab));
        // Alice did nothing after sending, so Bob on her list shows that one acceptance makes the
        // friendship for both.
        QTRY_VERIFY_WITH_TIMEOUT(
            !aliceContacts->isLoading() && aliceContacts->friends().size() == 1, 15000);
        QCOMPARE(aliceContacts->friends().first().displayName(), QStringLiteral("博文"));

        // A tap on the friend opens the direct conversation in the chats tab.
        RowListView *list = contacts->list();
        // Friend rows are keyed "f:" plus the user id. Emitting rowActivated stands for the tap
        // and needs no position on screen.
        const int row = list->rowModel()->rowOf(QStringLiteral("f:") + alice->id());
        QVERIFY(row >= 0);
        Q_EMIT list->rowActivated(row);
        QTRY_COMPARE_WITH_TIMEOUT(bob->shell->currentTab(), int(HomeShell::ChatTab), 15000);
        QTRY_VERIFY(bob->chatPage()->selectedId().has_value());
        const auto stored =
            runTask(bob->chat().dao().conversationById(*bob->chatPage()->selectedId()));
        // A selected conversation is not enough: the stored row must exist, be of type direct and
        // name Alice as the peer.
        QVERIFY(stored && stored->type == u"direct" && stored->peerUserId == alice->id());
        QCOMPARE(bob->chatPage()->selectedTitle(), QStringLiteral("安娜"));
    }

    // All cases run on one page, and their order matters: the last one finds Alice herself, and
    // the two refusals after the loop act on that result.
    void searchRules()
    {
        SocialFixture fixture(_server->baseUrl());
        auto alice = fixture.person(QStringLiteral("安娜"));
        auto bob = fixture.person(QStringLiteral("博文"), false);
        // Turned off before Alice searches, so that Bob's complete phone number gives the
        // not-found text in the second case.
        runTask(bob->chat().setPhoneSearchable(false));

        auto *add = alice->push(new AddFriendPage(alice->chat()));
        auto *input = find<QLineEdit>(add, "addsearch-input");
        auto *error = find<QLabel>(add, "addsearch-error");
        struct Case {
            QString text;
            QString error;
        };
        const QList<Case> cases = {
            {QStringLiteral("   "), QStringLiteral("请输入 Wexa号或完整手机号")},
            {bob->phone, QStringLiteral("未找到该账号（手机号需对方允许被搜索）")},
            {QString::number(alice->number()), QString()},
        };
        for (const Case &c : cases) {
            input->setText(c.text);
            // runTask returns when the search has finished, so the label can be read at once
            // without polling.
            runTask(add->search());
            // A hidden label counts as no error, whatever text it may still hold from the case
            // before. isVisibleTo asks about the label within the page, so it does not depend on
            // the window being shown.
            QCOMPARE(error->isVisibleTo(add) ? error->text() : QString(), c.error);
        }
        // Starting a chat with oneself is refused and opens nothing.
        runTask(add->chat());
        QCOMPARE(barText(add), QStringLiteral("不能和自己聊天"));
        QVERIFY(!alice->chatPage()->selectedId());
        // Requesting oneself is explained.
        runTask(add->sendRequest());
        QCOMPARE(barText(add), QStringLiteral("不能添加自己为好友"));
    }
};

QTEST_MAIN(ContactsTest)
#include "test_contacts.moc"
