// The "我" tab and its screens against a real wexa-server: the header following profile
// changes, the avatar scaled before upload, the password dialog, the phone-search switch that
// moves only after the server agreed, and the self-test while the server is away.

#include "tcp_relay.h"
#include "test_shell_fixture.h"

#include "me/entry_row.h"
#include "me/me_avatar.h"
#include "me/me_page.h"
#include "me/profile_edit_page.h"
#include "me/settings_page.h"
#include "me/test_page.h"
#include "ui/detached.h"
#include "ui/info_band.h"
#include "ui/transient_message.h"

#include <QDialog>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

using namespace wexa;
using namespace wexa::testing;

namespace
{

// Signs in through the window and shows the "我" tab.
MePage *signInToMe(WexaApp &app, const ShellUser &user)
{
    // The login page may still be restoring an earlier session, so the fields are filled only
    // after that has ended. Each failed wait returns null, and callers check the result before
    // using it.
    if (!waitUntil([&] { return loginPage(app) && !loginPage(app)->isRestoring(); }))
        return nullptr;
    control<QLineEdit>(&app, "login-account")->setText(user.phone);
    control<QLineEdit>(&app, "login-password")->setText(user.password);
    control<QPushButton>(&app, "login-submit")->click();
    if (!waitUntil([&] { return homeShell(app) != nullptr; }, 30000))
        return nullptr;
    homeShell(app)->setCurrentTab(HomeShell::MeTab);
    // The cast gives null if the tab holds another kind of page, which callers see in the same way
    // as a failed sign-in.
    return qobject_cast<MePage *>(homeShell(app)->page(HomeShell::MeTab));
}

// Polls because a page may reach the top of the navigator only some time after the click that
// asked for it. The result of waitUntil can be ignored: on a timeout the top page had the wrong
// type and the pointer is null.
template <typename Page> Page *topPage(WexaApp &app)
{
    Page *page = nullptr;
    waitUntil([&] {
        page = qobject_cast<Page *>(app.navigator()->top());
        return page != nullptr;
    });
    return page;
}

// A hidden message counts as no text, so what an earlier message left behind cannot satisfy a
// later wait.
QString messageText(WexaApp &app)
{
    TransientMessage *message = TransientMessage::of(&app);
    return message && message->isVisible() ? message->text() : QString();
}

// The whole text must match. Messages that end in a varying reason are checked with startsWith on
// messageText instead. The 20 seconds leave room for a round trip to the server.
bool waitMessage(WexaApp &app, const QString &text)
{
    return waitUntil([&] { return messageText(app) == text; }, 20000);
}

// The visible top-level dialog with that key.
template <typename T = QDialog> T *dialogNamed(const char *key)
{
    // Dialogs are windows of their own, so they are searched among the application's top-level
    // widgets. One with the right name but another type casts to null and the wait goes on until
    // it times out.
    T *found = nullptr;
    waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String(key) && top->isVisible())
                found = qobject_cast<T *>(top);
        }
        return found != nullptr;
    });
    return found;
}

} // namespace

// The server is shared by all slots, but each slot registers its own accounts and opens its own
// app window, so a changed nickname or password in one does not reach the next.
class MePagesTest : public QObject
{
    Q_OBJECT

    ServerProcess *_server = nullptr;
    // Named in WEXA_DATA_DIR for the whole run and removed together with the test object.
    QTemporaryDir _data;

    QString baseUrl() const { return _server->baseUrl(); }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = new ServerProcess();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    void cleanupTestCase()
    {
        // The picker is set through the class and outlives the slot that installed it. Clearing it
        // here also covers a slot that stopped halfway.
        ProfileEditPage::setImagePicker({});
        delete _server;
        _server = nullptr;
    }

    // Has to stay the first slot, as Qt Test runs slots in declaration order and only the first
    // registration on this fresh server gets number 1. The missing admin row then shows that the
    // number alone opens nothing.
    void entriesOfAPlainUser()
    {
        // The first account of this server is Wexa号 1 but holds no administrator role.
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        WexaApp &app = install.open(800, 800);
        MePage *me = signInToMe(app, user);
        QVERIFY(me);
        QVERIFY(!control<QWidget>(me, "me-admin"));
        const QStringList order{"me-profile",  "me-membership", "me-qr",    "me-password",
                                "me-settings", "me-about",      "me-logout"};
        // Starts at -1 so that a first row at y = 0 still passes. The positions are mapped to the
        // page, which keeps them comparable even if rows sit in different containers, and each
        // must lie strictly below the one before.
        int previousY = -1;
        for (const QString &key : order) {
            auto *row = control<EntryRow>(me, key.toLatin1().constData());
            QVERIFY2(row && row->isEnabled(), qPrintable(key));
            const int y = row->mapTo(me, QPoint()).y();
            QVERIFY2(y > previousY, qPrintable(key));
            previousY = y;
        }
        // Without a nickname the header shows the phone number with its middle hidden: 12345678901
        // would read 123****8901.
        QCOMPARE(control<QLabel>(me, "me-name")->text(),
                 user.phone.left(3) + QStringLiteral("****") + user.phone.right(4));
    }

    // The "我" page stays alive beneath the edit page, so its name label and avatar can be watched
    // while the changes are made on top of it.
    void profileChangesReachTheHeaderAndTheServer()
    {
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        WexaApp &app = install.open(800, 800);
        MePage *me = signInToMe(app, user);
        QVERIFY(me);
        auto *headerAvatar = control<MeAvatar>(me, "me-avatar");
        QVERIFY(!headerAvatar->showsImage());
        control<EntryRow>(me, "me-profile")->click();
        auto *page = topPage<ProfileEditPage>(app);
        QVERIFY(page);

        // Nickname: 30 characters are kept, a 31st is not accepted.
        const QString name = QStringLiteral("晓").repeated(29) + QStringLiteral("A");
        auto *field = control<QLineEdit>(page, "profile-nickname");
        field->setText(name + QStringLiteral("B"));
        QCOMPARE(field->text(), name);
        control<QPushButton>(page, "profile-nickname-save")->click();
        QVERIFY(waitMessage(app, QStringLiteral("昵称已保存")));
        QCOMPARE(control<QLabel>(me, "me-name")->text(), name);
        // A second client asks the server directly, so the check does not rest on the app's own
        // copy of the profile.
        RestClient rest(baseUrl());
        QCOMPARE(runTask(rest.me(app.chatService()->session().accessToken)).nickname, name);

        // A 4000 × 3000 picture goes up at 512 × 384.
        QTemporaryDir pictures;
        const QString big = pictures.filePath(QStringLiteral("big.png"));
        // The longer side is brought to 512, a factor of 512 / 4000 = 0.128, and 3000 × 0.128 =
        // 384 keeps the proportions.
        QImage image(4000, 3000, QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x99, 0xcc));
        QVERIFY(image.save(big));
        // Replaces the file dialog, which a test could not answer. The path is captured by value
        // because the picker is kept after this statement.
        ProfileEditPage::setImagePicker([big](QWidget *) { return big; });
        control<QPushButton>(page, "profile-avatar-change")->click();
        QVERIFY(waitMessage(app, QStringLiteral("头像已更新")));
        const QString avatarId = app.chatService()->session().avatarFileId;
        QVERIFY(!avatarId.isEmpty());
        // The session and the server must name the same file; a match rules out an avatar changed
        // only locally.
        QCOMPARE(runTask(rest.me(app.chatService()->session().accessToken)).avatarFileId, avatarId);
        const QString stored = runTask(app.chatService()->mediaFile(avatarId));
        // QImageReader takes the size from the stored file itself, so this measures what was
        // uploaded and not the picture that was chosen.
        QCOMPARE(QImageReader(stored).size(), QSize(512, 384));
        // The header needs the image file before it can draw it, so it may follow later than the
        // message.
        QVERIFY(waitUntil([&] { return headerAvatar->showsImage(); }));
        QVERIFY(control<QPushButton>(page, "profile-avatar-clear")->isVisibleTo(page));

        // Cleared: the letter of the nickname again, here and in the header.
        control<QPushButton>(page, "profile-avatar-clear")->click();
        QVERIFY(waitMessage(app, QStringLiteral("已恢复默认头像")));
        // No wait is needed here: by the time the message shows, the header must already have
        // dropped the picture.
        QVERIFY(!headerAvatar->showsImage());
        QCOMPARE(headerAvatar->letter(), QStringLiteral("晓"));
        QVERIFY(!control<MeAvatar>(page, "profile-avatar")->showsImage());
        QVERIFY(!control<QPushButton>(page, "profile-avatar-clear")->isVisibleTo(page));
        QVERIFY(runTask(rest.me(app.chatService()->session().accessToken)).avatarFileId.isEmpty());

        // An unreadable file never reaches the server.
        const QString junk = pictures.filePath(QStringLiteral("junk.png"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        // Closing writes out the buffered bytes, so the upload reads the whole junk text and not
        // an empty file.
        file.close();
        ProfileEditPage::setImagePicker([junk](QWidget *) { return junk; });
        control<QPushButton>(page, "profile-avatar-change")->click();
        QVERIFY(
            waitUntil([&] { return messageText(app).startsWith(QStringLiteral("上传失败：")); }));
        // The avatar was cleared just before, so an id here could only come from the junk file.
        QVERIFY(app.chatService()->session().avatarFileId.isEmpty());
    }

    // The order matters: local checks first, then a refusal by the server, then the real change.
    // After that last step user.password is the old password.
    void passwordChange()
    {
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        WexaApp &app = install.open(800, 800);
        MePage *me = signInToMe(app, user);
        QVERIFY(me);
        control<EntryRow>(me, "me-password")->click();
        // The click returns while the dialog is open, which lets the slot find it and work its
        // fields directly.
        QDialog *dialog = dialogNamed("change-password-dialog");
        QVERIFY(dialog);
        // Sets all three fields every time, so no case inherits a value from the one before.
        auto fill = [&](const QString &old, const QString &fresh, const QString &confirm) {
            control<QLineEdit>(dialog, "pwd-old")->setText(old);
            control<QLineEdit>(dialog, "pwd-new")->setText(fresh);
            control<QLineEdit>(dialog, "pwd-confirm")->setText(confirm);
        };
        auto *error = control<QLabel>(dialog, "pwd-error");
        auto *submit = control<QPushButton>(dialog, "pwd-submit");

        // Checked in order before any request; the fields are not trimmed.
        struct Case {
            QString old, fresh, confirm, error;
        };
        const QString eight = QStringLiteral("12345678");
        // Each row breaks one rule and passes those checked before it. The lengths sit just
        // outside the limits, 7 for a minimum of 8 and 65 for a maximum of 64. The trailing blank
        // in the confirmation must count as a difference.
        const QList<Case> cases{
            {QString(), eight, eight, "请输入原密码和新密码"},
            {user.password, QString(), QString(), "请输入原密码和新密码"},
            {user.password, "1234567", "1234567", "新密码需为 8~64 位"},
            {user.password, QString(65, QLatin1Char('x')), QString(65, QLatin1Char('x')),
             "新密码需为 8~64 位"},
            {user.password, eight, eight + " ", "两次输入的新密码不一致"},
            {user.password, user.password, user.password, "新密码不能与原密码相同"},
        };
        for (const Case &c : cases) {
            fill(c.old, c.fresh, c.confirm);
            submit->click();
            // Read straight after the click: these refusals are made locally, so there is no
            // answer to wait for.
            QCOMPARE(error->text(), c.error);
        }

        // The server's refusal keeps the dialog open.
        fill(QStringLiteral("wrong-old-password"), eight, eight);
        submit->click();
        QVERIFY(waitUntil([&] { return error->text() == QStringLiteral("原密码错误"); }, 20000));
        QVERIFY(dialog->isVisible());
        QVERIFY(submit->isEnabled());

        fill(user.password, eight, eight);
        // Submits with the Return key in the last field, where the earlier attempts used the
        // button.
        QTest::keyClick(control<QLineEdit>(dialog, "pwd-confirm"), Qt::Key_Return);
        QVERIFY(waitMessage(app, QStringLiteral("密码已修改")));
        RestClient rest(baseUrl());
        // The logins below come from a separate client with its own device id, so they test the
        // stored password and not the app's open session.
        const DeviceInfo device{QStringLiteral("other-device-0001"), QStringLiteral("windows"),
                                QStringLiteral("test")};
        QCOMPARE(runTask(rest.login(user.phone, eight, device)).user.wexaNo, user.auth.user.wexaNo);
        try {
            runTask(rest.login(user.phone, user.password, device));
            QFAIL("the old password still works");
        } catch (const ApiException &e) {
            // The exact code matters, since a refusal for some other reason would otherwise pass
            // as proof that the old password is gone.
            QCOMPARE(e.code, 10004);
        }
    }

    void phoneSearchSwitchMovesOnlyAfterTheServerAgreed()
    {
        const ShellUser user = registerUser(baseUrl());
        const ShellUser finder = registerUser(baseUrl());
        // Only the app talks through the relay. Registration and the checking client use the
        // server's own address, so they keep working while the relay holds answers or is offline.
        TcpRelay relay(_server->port());
        ShellInstall install(relay.baseUrl());
        WexaApp &app = install.open(800, 800);
        MePage *me = signInToMe(app, user);
        QVERIFY(me);
        control<EntryRow>(me, "me-settings")->click();
        auto *settings = topPage<SettingsPage>(app);
        QVERIFY(settings);
        auto *toggle = control<ToggleSwitch>(settings, "settings-phone-search");
        // The setting has no value until it is loaded from the server, so the switch says nothing
        // reliable before this.
        QVERIFY(waitUntil([&] { return settings->phoneSearchable().has_value(); }, 20000));
        QVERIFY(toggle->isChecked() && toggle->isEnabled());

        RestClient rest(baseUrl());
        // Searches as the second account. Any API error counts as not found, so the test also
        // needs the calls that expect true, before and after, to show that the search itself
        // works.
        auto foundByPhone = [&] {
            try {
                runTask(rest.searchUser(finder.auth.access, user.phone));
                return true;
            } catch (const ApiException &) {
                return false;
            }
        };
        QVERIFY(foundByPhone());

        // The server's answer is held: the switch waits, disabled, with the old value.
        relay.holdAnswers("/v1/me/privacy");
        toggle->click();
        // A held answer means the server has already replied, so the switch is still waiting only
        // because the app has not been told.
        QVERIFY(waitUntil([&] { return relay.held() > 0; }, 20000));
        QVERIFY(toggle->isChecked());
        QVERIFY(!toggle->isEnabled());
        relay.release();
        QVERIFY(waitUntil([&] { return !settings->isSaving(); }, 20000));
        QVERIFY(!toggle->isChecked());
        QVERIFY(!foundByPhone());

        // A failed change keeps the value and says why.
        relay.setOnline(false);
        toggle->click();
        QVERIFY(waitUntil([&] { return messageText(app).startsWith(QStringLiteral("网络异常")); },
                          20000));
        // The message may show before saving has ended, and the switch is enabled again only
        // afterwards.
        QVERIFY(waitUntil([&] { return !settings->isSaving(); }));
        QVERIFY(!toggle->isChecked());
        QVERIFY(toggle->isEnabled());
        relay.setOnline(true);
        toggle->click();
        // Checked state and finished saving are awaited together, so the search that follows runs
        // after the server's agreement.
        QVERIFY(waitUntil([&] { return toggle->isChecked() && !settings->isSaving(); }, 20000));
        QVERIFY(foundByPhone());
    }

    void selfTestShowsTheServerAwayAndRecovers()
    {
        const ShellUser user = registerUser(baseUrl());
        TcpRelay relay(_server->port());
        ShellInstall install(relay.baseUrl());
        WexaApp &app = install.open(800, 800);
        QVERIFY(signInToMe(app, user));
        auto *page = new TestPage(*app.chatService());
        // Navigator and page are passed as parameters, not captured. A coroutine copies its
        // parameters into its own frame, whereas captures live in the lambda object, which is gone
        // at the end of this statement while the push may still be running.
        runDetached(
            [](Navigator *navigator, QWidget *shown) -> QCoro::Task<void> {
                co_await navigator->push(shown);
            }(app.navigator(), page),
            QStringLiteral("push failed: "));
        auto *version = control<QLabel>(page, "test-version");
        auto *latency = control<QLabel>(page, "test-latency");
        auto *ws = control<QLabel>(page, "test-ws");
        QCOMPARE(control<QLabel>(page, "test-server")->text(), relay.baseUrl());
        // The page starts a refresh by itself, and the labels are read only when it is done.
        QVERIFY(waitUntil([&] { return !page->isRefreshing(); }, 20000));
        QVERIFY(!version->text().isEmpty() && version->text() != QStringLiteral("连接失败"));
        QVERIFY(latency->text().contains(QStringLiteral("ms · pong")));
        QVERIFY(control<QLabel>(page, "test-module-test"));
        // The channel connects independently of the refresh, so its label gets a separate wait.
        QVERIFY(waitUntil([&] { return ws->text() == QStringLiteral("WsState.ready"); }, 20000));

        relay.setOnline(false);
        // runTask returns when the refresh has finished, so the labels can be compared directly.
        // The refresh must end normally without a server and report the failure in its labels.
        runTask(page->refresh());
        QCOMPARE(version->text(), QStringLiteral("连接失败"));
        QVERIFY(latency->text().startsWith(QStringLiteral("网络异常")));
        // The channel's state follows live.
        QVERIFY(waitUntil([&] { return ws->text() != QStringLiteral("WsState.ready"); }));

        // The same page has to recover, with no new one created. Version and latency are right as
        // soon as the refresh ends, while the channel may take longer to be ready again.
        relay.setOnline(true);
        runTask(page->refresh());
        QVERIFY(version->text() != QStringLiteral("连接失败"));
        QVERIFY(latency->text().contains(QStringLiteral("ms · pong")));
        QVERIFY(waitUntil([&] { return ws->text() == QStringLiteral("WsState.ready"); }, 20000));
    }
};

// Supplies main() with an application object, which the windows need. The .moc include that
// follows brings in the meta-object code for the class defined in this .cpp file.
QTEST_MAIN(MePagesTest)
#include "test_me_pages.moc"
