// The sign-in screen against a real wexa-server: validation before any request, server codes,
// the code button, automatic sign-in with the stored refresh token, and the way back from the
// home shell (sign-out, lost authorisation) with the database still open.

#include "test_shell_fixture.h"

#include "free_port.h"
#include "shell/forgot_password_page.h"
#include "ui/transient_message.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace wexa;
using namespace wexa::testing;

// All tests talk to one server process, and its accounts last from test to test. They keep apart
// by opening their own installation and, where an account is needed, registering their own user.
class LoginPageTest : public QObject
{
    Q_OBJECT

    ServerProcess *_server = nullptr;
    // Goes away with the test object. The environment variable set in initTestCase() points here,
    // which keeps files of the run out of the real data folder.
    QTemporaryDir _data;

    // Usable from initTestCase() to cleanupTestCase(); outside that span there is no server behind
    // it.
    QString baseUrl() const { return _server->baseUrl(); }

    // Replaces whatever the fields held. The code is written when its field is found, and left out
    // it empties that field, so a code has to be typed after this call if it is obtained later.
    static void fill(WexaApp &app, const QString &account, const QString &password,
                     const QString &code = {})
    {
        control<QLineEdit>(&app, "login-account")->setText(account);
        control<QLineEdit>(&app, "login-password")->setText(password);
        if (auto *codeInput = control<QLineEdit>(&app, "register-code"))
            codeInput->setText(code);
    }

    // The toggle flips the mode, so it is clicked only when the page is in the other one. A failed
    // comparison marks the test as failed but returns from this helper alone; the caller goes on.
    static void setMode(WexaApp &app, bool registerMode)
    {
        LoginPage *page = loginPage(app);
        if (page->isRegisterMode() != registerMode)
            control<QPushButton>(&app, "login-toggle")->click();
        QCOMPARE(page->isRegisterMode(), registerMode);
    }

    // Signs in through the window and waits for the home shell.
    static bool signIn(WexaApp &app, const ShellUser &user)
    {
        // An automatic sign-in may still be running on a page just opened, so the form is left
        // alone until that is over. The helper returns false instead of asserting, and callers
        // wrap it in QVERIFY.
        if (!waitUntil([&] { return loginPage(app) && !loginPage(app)->isRestoring(); }))
            return false;
        setMode(app, false);
        fill(app, user.phone, user.password);
        control<QPushButton>(&app, "login-submit")->click();
        return waitUntil([&] { return homeShell(app) != nullptr; }, 30000);
    }

    // Tells a missing key, which has no value, from a stored empty text. The sign-out tests rely
    // on this: afterwards "auth.refresh" is still there, but empty.
    static std::optional<QString> meta(db::AppDatabase &database, const char *key)
    {
        return runTask(database.chatDao().metaValue(QString::fromLatin1(key)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the server starts and before any window is opened, so both are created with
        // the variable already in place.
        qputenv("WEXA_DATA_DIR", QFile::encodeName(_data.path()));
        _server = new ServerProcess();
        QVERIFY2(_server->isRunning(), qPrintable(_server->output()));
    }

    void cleanupTestCase()
    {
        delete _server;
        _server = nullptr;
    }

    // Each row breaks a rule the page can check by itself. The texts are compared in full, so they
    // also show which rule answers first when several fields are given.
    void validationBeforeAnyRequest_data()
    {
        QTest::addColumn<bool>("registerMode");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        // An account of blanks counts as empty, so it is trimmed before the check.
        QTest::newRow("sign-in, empty account") << false << "  "
                                                << "secret-123"
                                                << ""
                                                << "请输入账号和密码";
        QTest::newRow("sign-in, empty password") << false << "13800000000"
                                                 << ""
                                                 << ""
                                                 << "请输入账号和密码";
        // Eleven characters long like a phone number, but with letters: the length alone must not
        // let it through.
        QTest::newRow("sign-in, letters") << false << "1380000abcd"
                                          << "secret-123"
                                          << ""
                                          << "账号为纯数字：Wexa号 或 11 位手机号";
        // Eleven digits, yet refused because of how the number begins. The next row has a good
        // beginning and one digit too few, so both conditions are tested.
        QTest::newRow("register, 12 phone") << true << "12345678901"
                                            << "secret-123"
                                            << "123456"
                                            << "请填写 11 位手机号，注册后自动分配 Wexa号";
        QTest::newRow("register, ten digits") << true << "1381234567"
                                              << "secret-123"
                                              << "123456"
                                              << "请填写 11 位手机号，注册后自动分配 Wexa号";
        // The phone is valid here, so the check gets as far as the code, where three blanks count
        // as no code.
        QTest::newRow("register, empty code") << true << "13812345678"
                                              << "secret-123"
                                              << "   "
                                              << "请填写短信验证码";
    }
    void validationBeforeAnyRequest()
    {
        QFETCH(bool, registerMode);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, error);
        ShellInstall install(baseUrl());
        WexaApp &app = install.open();
        setMode(app, registerMode);
        fill(app, account, password, code);
        control<QPushButton>(&app, "login-submit")->click();
        // Decided at once, without waiting for any answer.
        QCOMPARE(errorText(app), error);
        // The click runs its handler before it returns. If the page is not submitting now, the
        // press ended in the local checks.
        QVERIFY(!loginPage(app)->isSubmitting());
    }

    // The server's own refusals, as the page words them. The local checks must pass in each row,
    // or the request would not be sent at all.
    void serverRefusals_data()
    {
        QTest::addColumn<bool>("registerMode");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        // Filled in by the test: "@user" stands for a registered phone.
        QTest::newRow("10004 wrong password") << false << "@user"
                                              << "wrong-password"
                                              << ""
                                              << "账号不存在或密码错误";
        // Same text as for a wrong password: the answer does not tell whether the account exists.
        // This fixed number must therefore not be registered by any test.
        QTest::newRow("10004 unknown account") << false << "13000000001"
                                               << "secret-123"
                                               << ""
                                               << "账号不存在或密码错误";
        // The server checks the code before it tells whether the number is taken.
        QTest::newRow("10016 registered phone, no code") << true << "@user"
                                                         << "secret-123"
                                                         << "123456"
                                                         << "验证码错误或已过期，请重新获取";
        QTest::newRow("10016 wrong code") << true << "@new"
                                          << "secret-123"
                                          << "000000"
                                          << "验证码错误或已过期，请重新获取";
    }
    void serverRefusals()
    {
        QFETCH(bool, registerMode);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(QString, error);
        // Resolved here and not in the table, because the table is built for all rows in advance
        // while each row needs an account or a number of its own.
        if (account == QLatin1String("@user"))
            account = registerUser(baseUrl()).phone;
        else if (account == QLatin1String("@new"))
            account = newPhone();
        ShellInstall install(baseUrl());
        WexaApp &app = install.open();
        setMode(app, registerMode);
        fill(app, account, password, code);
        control<QPushButton>(&app, "login-submit")->click();
        // Read straight after the click, before the event loop can deliver an answer, so the page
        // is certain to be between request and reply.
        QVERIFY(loginPage(app)->isSubmitting());
        QVERIFY(!control<QPushButton>(&app, "login-submit")->isEnabled());
        QVERIFY(waitUntil([&] { return !loginPage(app)->isSubmitting(); }, 20000));
        QCOMPARE(errorText(app), error);
        // A refusal must give the button back, or the user could not try again.
        QVERIFY(control<QPushButton>(&app, "login-submit")->isEnabled());
        QVERIFY(homeShell(app) == nullptr);
    }

    // The account is registered with blanks around the password. The first try leaves them out and
    // must fail, the second sends them and must succeed. Together they show that the page does not
    // trim passwords.
    void passwordIsSentAsTyped()
    {
        const ShellUser user = registerUser(baseUrl(), QStringLiteral("  pass word  "));
        ShellInstall install(baseUrl());
        WexaApp &app = install.open();
        // Trimmed, it is another password.
        fill(app, QStringLiteral(" %1 ").arg(user.phone), QStringLiteral("pass word"));
        control<QPushButton>(&app, "login-submit")->click();
        QVERIFY(waitUntil([&] { return !loginPage(app)->isSubmitting(); }, 20000));
        QCOMPARE(errorText(app), QStringLiteral("账号不存在或密码错误"));
        // As typed, with its spaces (the account is trimmed).
        fill(app, QStringLiteral(" %1 ").arg(user.phone), user.password);
        control<QPushButton>(&app, "login-submit")->click();
        QVERIFY(waitUntil([&] { return homeShell(app) != nullptr; }, 30000));
        auto store = install.store();
        // The account was typed with a blank on either side but is stored without them.
        QCOMPARE(meta(app.database(), "account"), std::optional<QString>(user.phone));
        const std::optional<QString> deviceId = meta(app.database(), "device_id");
        QVERIFY(deviceId && deviceId->size() == 32);
    }

    void secondPressWhileSubmittingDoesNothing()
    {
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        WexaApp &app = install.open();
        fill(app, user.phone, user.password);
        control<QPushButton>(&app, "login-submit")->click();
        QVERIFY(loginPage(app)->isSubmitting());
        // Enter in the password field bypasses the disabled button; with an empty account a
        // second run would complain at once.
        control<QLineEdit>(&app, "login-account")->clear();
        QTest::keyClick(control<QLineEdit>(&app, "login-password"), Qt::Key_Return);
        // Read at once, because the complaint about an empty account would appear without waiting
        // for the server.
        QCOMPARE(errorText(app), QString());
        // The first press goes on with the values it had read, so clearing the account field in
        // between does not harm it.
        QVERIFY(waitUntil([&] { return homeShell(app) != nullptr; }, 30000));
    }

    void registerWithTheDevelopmentCode()
    {
        ShellInstall install(baseUrl());
        WexaApp &app = install.open();
        setMode(app, true);
        auto *send = control<QPushButton>(&app, "register-send-code");
        QCOMPARE(send->text(), QStringLiteral("发送验证码"));

        // No phone yet.
        send->click();
        // Sending a code needs a phone, and this is checked on the page: the countdown below
        // starts only with the later press.
        QCOMPARE(errorText(app), QStringLiteral("请先填写 11 位手机号"));

        const QString phone = newPhone();
        fill(app, phone, QStringLiteral("secret-123"));
        send->click();
        // The countdown is the sign that the request was answered. The button is locked meanwhile
        // and shows the seconds left.
        QVERIFY(waitUntil([&] { return loginPage(app)->countdown() > 0; }, 20000));
        QVERIFY(!send->isEnabled());
        QVERIFY(send->text().endsWith(QLatin1Char('s')));
        TransientMessage *message = TransientMessage::of(&app);
        QVERIFY(message && message->isVisible());
        QVERIFY(message->text().startsWith(QStringLiteral("验证码已发送（开发模式：")));
        // Takes the six characters after the first full-width colon. In "验证码已发送（开发模式：" the colon
        // is at index 11, so the code is read from 12 to 17. A colon earlier in the text would
        // break this.
        const QString code =
            message->text().mid(message->text().indexOf(QStringLiteral("：")) + 1, 6);
        // The complaint about the missing phone must be gone after a successful press.
        QCOMPARE(errorText(app), QString());

        control<QLineEdit>(&app, "register-code")->setText(code);
        control<QPushButton>(&app, "login-submit")->click();
        QVERIFY(waitUntil([&] { return homeShell(app) != nullptr; }, 30000));
        QVERIFY(app.isSignedIn());
        QVERIFY(TransientMessage::of(&app)->text().startsWith(
            QStringLiteral("注册成功，你的 Wexa号：")));
        QCOMPARE(
            TransientMessage::of(&app)->text(),
            QStringLiteral("注册成功，你的 Wexa号：%1").arg(app.chatService()->session().wexaNo));
    }

    void tooFrequentCodeStillStartsTheCountdown()
    {
        const QString phone = newPhone();
        RestClient rest(baseUrl());
        // Uses up the number's allowance outside the window, so the page's very first request is
        // the one refused as too frequent.
        runTask(rest.sendRegisterCode(phone));
        ShellInstall install(baseUrl());
        WexaApp &app = install.open();
        setMode(app, true);
        fill(app, phone, QStringLiteral("secret-123"));
        control<QPushButton>(&app, "register-send-code")->click();
        QVERIFY(waitUntil([&] { return !errorText(app).isEmpty(); }, 20000));
        QCOMPARE(errorText(app),
                 QStringLiteral("发送过于频繁，请稍后重试；如已收到验证码可直接使用"));
        // The refused press must start a full countdown. The margin leaves room for a few seconds
        // gone by before the check.
        QVERIFY(loginPage(app)->countdown() > 55);
        QVERIFY(!control<QPushButton>(&app, "register-send-code")->isEnabled());
    }

    void automaticSignInWithTheStoredToken()
    {
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        QVERIFY(signIn(install.open(), user));
        // Read before the window is closed, because the chat service belongs to it. The comparison
        // below then shows that the second start signed in the same user.
        const QString userId = install.app->chatService()->session().userId;
        install.close();

        // The next start goes straight to the home shell.
        WexaApp &app = install.open();
        QVERIFY(waitUntil([&] { return homeShell(app) != nullptr; }, 30000));
        QCOMPARE(app.chatService()->session().userId, userId);
        QCOMPARE(app.chatService()->session().wexaNo, user.auth.user.wexaNo);
    }

    void rejectedTokenIsForgotten()
    {
        ShellInstall install(baseUrl());
        {
            // The block releases this handle before the window opens the same installation.
            auto store = install.store();
            runTask(store->chatDao().setMetaValue(QStringLiteral("auth.refresh"),
                                                  QStringLiteral("not-a-token")));
            runTask(store->chatDao().setMetaValue(QStringLiteral("auth.user_id"),
                                                  QStringLiteral("u1")));
        }
        WexaApp &app = install.open();
        QVERIFY(waitUntil(
            [&] {
                const std::optional<QString> token = meta(app.database(), "auth.refresh");
                // Asks for a stored empty text. A missing key does not count, so the check cannot
                // pass before the app has dealt with the planted token.
                return token && token->isEmpty();
            },
            20000));
        // The token may be cleared a moment before the page leaves its restoring state, so this
        // needs a wait of its own.
        QVERIFY(waitUntil([&] { return !loginPage(app)->isRestoring(); }));
        // Plain sign-in, no message.
        QCOMPARE(errorText(app), QString());
        QVERIFY(!control<QPushButton>(&app, "login-retry-auto")->isVisibleTo(&app));
        QCOMPARE(control<QLabel>(&app, "login-subtitle")->text(), QStringLiteral("登录"));
    }

    // The first sign-in uses the real server to get a valid token stored. The second start has the
    // same database but another address, so the failure comes from the connection and not from the
    // token.
    void serverDownOffersRetry()
    {
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        QVERIFY(signIn(install.open(), user));
        install.close();

        // Nothing listens on the port the refresh goes to.
        ShellConfig config = install.config();
        config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
        // Built directly from the changed settings, with the database of the installation just
        // closed.
        WexaApp app(config);
        app.show();
        QVERIFY(waitUntil([&] { return !errorText(app).isEmpty(); }, 30000));
        QCOMPARE(errorText(app), QStringLiteral("网络连接失败，未能自动恢复登录"));
        auto *retry = control<QPushButton>(&app, "login-retry-auto");
        QVERIFY(retry->isVisibleTo(&app));
        // The stored token stays for the retry.
        QVERIFY(!meta(app.database(), "auth.refresh").value_or(QString()).isEmpty());

        // The retry tries again and fails again the same way: one more failure line.
        static int failures = 0;
        // Static, like the counter, because a message handler is a plain function pointer: the
        // lambda may not capture anything, but it can reach static variables.
        static QtMessageHandler previous = nullptr;
        failures = 0;
        // The error text is the same before and after the retry, so it cannot prove that a second
        // try took place. Counting the logged failures can. Each message is passed on, so the test
        // log stays complete.
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (text.startsWith(QStringLiteral("auto login failed: ")))
                    ++failures;
                previous(type, context, text);
            });
        retry->click();
        // The result is kept in a variable so that the old handler is back before QVERIFY, which
        // leaves the function on failure and would otherwise leave the counting handler installed.
        const bool retried = waitUntil([&] { return failures == 1; }, 30000);
        qInstallMessageHandler(previous);
        QVERIFY(retried);
        // The failure is logged before the page has necessarily settled, so wait for the retry
        // button to return before reading the text.
        QVERIFY(waitUntil(
            [&] { return !loginPage(app)->isRestoring() && retry->isVisibleTo(&app); }, 30000));
        QCOMPARE(errorText(app), QStringLiteral("网络连接失败，未能自动恢复登录"));
    }

    void signOutReturnsToSignIn()
    {
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        WexaApp &app = install.open();
        QVERIFY(signIn(app, user));
        homeShell(app)->setCurrentTab(HomeShell::MeTab);
        control<QAbstractButton>(&app, "me-logout")->click();
        QPushButton *confirm = nullptr;
        QVERIFY(waitUntil([&] {
            // Looked up again on each round, since the confirmation need not exist yet right after
            // the click.
            confirm = control<QPushButton>(&app, "confirm-ok");
            return confirm && confirm->isVisible();
        }));
        QCOMPARE(confirm->text(), QStringLiteral("退出"));
        confirm->click();
        QVERIFY(waitUntil([&] { return loginPage(app) != nullptr; }, 20000));
        QVERIFY(!app.isSignedIn());
        // The database is still open and the stored sign-in is gone.
        QCOMPARE(meta(app.database(), "auth.refresh"), std::optional<QString>(QString()));
        // Signing out drops the token but keeps the account name, which is what the sign-in screen
        // offers next.
        QCOMPARE(meta(app.database(), "account"), std::optional<QString>(user.phone));
        // The last account is offered again.
        QVERIFY(waitUntil(
            [&] { return control<QLineEdit>(&app, "login-account")->text() == user.phone; }));
    }

    void lostAuthorisationReturnsToSignIn()
    {
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        WexaApp &app = install.open();
        QVERIFY(signIn(app, user));
        ChatService *chat = app.chatService();
        // The session ends elsewhere: its access and refresh tokens stop working.
        RestClient rest(baseUrl());
        // Ended through a separate client, so the window knows nothing of it and still holds the
        // old tokens.
        runTask(rest.logout(chat->session().refreshToken));
        try {
            // Any request will do to make the window notice. It may end in an exception, which is
            // swallowed here because the return to the sign-in screen is what is tested.
            runTask(chat->loadFriends(), 20000);
        } catch (const std::exception &) {
        }
        QVERIFY(waitUntil([&] { return loginPage(app) != nullptr; }, 20000));
        QVERIFY(!app.isSignedIn());
        QCOMPARE(meta(app.database(), "auth.refresh"), std::optional<QString>(QString()));
    }

    void forgotPasswordResetsAndFillsTheAccount()
    {
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        WexaApp &app = install.open();
        QVERIFY(waitUntil([&] { return !loginPage(app)->isRestoring(); }));
        control<QPushButton>(&app, "login-forgot")->click();
        ForgotPasswordPage *page = nullptr;
        QVERIFY(waitUntil([&] {
            // The cast gives null for any other page, so the wait lasts until this very page is on
            // top.
            page = qobject_cast<ForgotPasswordPage *>(app.navigator()->top());
            return page != nullptr;
        }));
        auto *error = control<QLabel>(page, "forgot-error");
        auto *submit = control<QPushButton>(page, "forgot-submit");
        auto set = [&](const char *key, const QString &text) {
            control<QLineEdit>(page, key)->setText(text);
        };

        // Checked in order, before any request.
        struct Case {
            QString phone, code, password, confirm, error;
        };
        // Each case passes the checks before it and fails the next: a number beginning with 12, a
        // code of three digits, a password of five characters, and a repetition that differs in
        // the case of its last letter.
        const QList<Case> cases{
            {"12345678901", "123456", "new-secret", "new-secret", "请填写 11 位手机号"},
            {user.phone, "123", "new-secret", "new-secret", "请填写短信验证码"},
            {user.phone, "123456", "short", "short", "新密码需为 8~64 位"},
            {user.phone, "123456", "new-secret", "new-secreT", "两次输入的新密码不一致"},
        };
        for (const Case &c : cases) {
            set("forgot-phone", c.phone);
            set("forgot-code", c.code);
            set("forgot-password", c.password);
            set("forgot-confirm", c.confirm);
            submit->click();
            // Compared directly after the click, without a wait, so an answer from the server
            // cannot be the source of the text.
            QCOMPARE(error->text(), c.error);
        }

        // A code of the server, then the reset.
        set("forgot-phone", user.phone);
        control<QPushButton>(page, "forgot-send")->click();
        QVERIFY(waitUntil(
            [&] {
                TransientMessage *message = TransientMessage::of(&app);
                return message && message->isVisible() &&
                       message->text().startsWith(QStringLiteral("开发模式验证码："));
            },
            20000));
        // section() from 1 returns everything after the first full-width colon. The message must
        // therefore end with the code itself.
        const QString code = TransientMessage::of(&app)->text().section(QStringLiteral("："), 1);
        QVERIFY(
            control<QPushButton>(page, "forgot-send")->text().endsWith(QStringLiteral("s 后重发")));
        set("forgot-code", code);
        set("forgot-password", QStringLiteral("brand-new-secret"));
        set("forgot-confirm", QStringLiteral("brand-new-secret"));
        // Submits with Enter in the last field instead of the button, so that way is tested too.
        QTest::keyClick(control<QLineEdit>(page, "forgot-confirm"), Qt::Key_Return);
        // Depth 0 means that the page closed itself after the reset and the sign-in screen is
        // uncovered again.
        QVERIFY(waitUntil([&] { return app.navigator()->depth() == 0; }, 20000));
        // The sign-in screen takes the phone once its wait for the page's result resumes.
        QVERIFY(waitUntil(
            [&] { return control<QLineEdit>(&app, "login-account")->text() == user.phone; }));
        QCOMPARE(TransientMessage::of(&app)->text(), QStringLiteral("密码已重置，请用新密码登录"));

        // The new password works.
        control<QLineEdit>(&app, "login-password")->setText(QStringLiteral("brand-new-secret"));
        control<QPushButton>(&app, "login-submit")->click();
        QVERIFY(waitUntil([&] { return homeShell(app) != nullptr; }, 30000));
    }

    // Maps server codes to the words shown. 10006 and 10015 share one text, so a user cannot tell
    // them apart.
    void friendlyTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("10002") << 10002 << "失败次数过多，账号已临时锁定，请 10 分钟后再试";
        QTest::newRow("10003") << 10003 << "设备数量已达上限（10 台）";
        QTest::newRow("10004") << 10004 << "账号不存在或密码错误";
        QTest::newRow("10006") << 10006 << "该手机号已注册，请直接登录";
        QTest::newRow("10016") << 10016 << "验证码错误或已过期，请重新获取";
        QTest::newRow("10007") << 10007 << "格式不正确：账号为 Wexa号 或 11 位手机号，密码 8~64 位";
        QTest::newRow("10011") << 10011 << "验证码请求过于频繁，请稍后再试";
        QTest::newRow("10013") << 10013 << "短信服务暂不可用，请稍后再试";
        QTest::newRow("10014") << 10014 << "验证码发送失败，请稍后再试";
        QTest::newRow("10015") << 10015 << "该手机号已注册，请直接登录";
        QTest::newRow("10017") << 10017 << "该手机号今日验证码发送次数已达上限，请明天再试";
        QTest::newRow("10018") << 10018 << "请求过于频繁，请稍后再试";
        // A code the page has no words for falls back on the server's message with the number
        // behind it in full-width brackets.
        QTest::newRow("other") << 10099 << "服务维护中（10099）";
    }
    void friendlyTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        // Each row passes the same server message, so a known code that let it through would show
        // up as a wrong text.
        QCOMPARE(LoginPage::friendly(ApiException(code, QStringLiteral("服务维护中"))), text);
    }

    // Loads the information three times in all and compares the later two with the first. The
    // registration number must be present; the company name only has to stay the same.
    void siteInfoIsTheSameOnEveryLoad()
    {
        const SiteInfo first = runTask(loadSiteInfo(baseUrl()));
        QVERIFY(!first.registrationNo.isEmpty());
        for (int i = 0; i < 2; ++i) {
            const SiteInfo again = runTask(loadSiteInfo(baseUrl()));
            QCOMPARE(again.companyName, first.companyName);
            QCOMPARE(again.registrationNo, first.registrationNo);
        }
    }

    // Eight characters is the least that is kept, with seven as the case just below. The long row
    // shows that a stored id need not have the form of a newly made one.
    void deviceIdIsKeptOrReplaced_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("seven characters") << "abcdefg" << false;
        QTest::newRow("eight characters") << "abcdefgh" << true;
        QTest::newRow("long") << "device-of-an-older-version-0001" << true;
    }
    void deviceIdIsKeptOrReplaced()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        // Declared after the folder, so it is destroyed first and the file is closed before the
        // folder is removed.
        db::AppDatabase database(dir.filePath(QStringLiteral("wexa.sqlite")));
        // A null text stands for a store without the key, so nothing is written. An empty but
        // non-null text would be stored.
        if (!stored.isNull())
            runTask(database.chatDao().setMetaValue(QStringLiteral("device_id"), stored));
        const QString id = runTask(LoginPage::ensureDeviceId(database));
        if (kept) {
            QCOMPARE(id, stored);
        } else {
            // A new id is 32 lower-case hexadecimal digits. It must also be stored, so that the
            // second call returns the same one instead of making another.
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
            QCOMPARE(meta(database, "device_id"), std::optional<QString>(id));
            QCOMPARE(runTask(LoginPage::ensureDeviceId(database)), id);
        }
    }
    // A store whose first bytes were overwritten after a sign-in (a bad sector, a broken copy):
    // the app tells once that local data was rebuilt, and signing in works as on a new device.
    void damagedStoreIsRebuiltAndSignInWorks()
    {
        const ShellUser user = registerUser(baseUrl());
        ShellInstall install(baseUrl());
        QVERIFY(signIn(install.open(), user));
        // The file must be closed before it is overwritten, or the open database could write over
        // the damage.
        install.close();
        const QString file = install.config().databasePath;
        {
            QFile store(file);
            // ReadWrite keeps the existing content, where WriteOnly would cut the file to nothing.
            // Only the first 512 bytes become zero, which covers the SQLite file header, and the
            // rest stays as it was.
            QVERIFY(store.open(QIODevice::ReadWrite));
            store.write(QByteArray(512, '\0'));
        }

        WexaApp &app = install.open();
        QDialog *notice = nullptr;
        QVERIFY(waitUntil(
            [&] {
                notice = app.findChild<QDialog *>(QStringLiteral("store-rebuilt-dialog"));
                return notice && notice->isVisible();
            },
            20000));
        const QString text =
            notice->findChild<QLabel *>(QStringLiteral("store-rebuilt-text"))->text();
        QVERIFY2(text.contains(QStringLiteral("已为你重建本地数据")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("未发送的消息未能找回，可能已丢失")),
                 qPrintable(text));
        // The notice must name the folder in the form the platform uses, hence the native
        // separators.
        QVERIFY2(text.contains(QDir::toNativeSeparators(QFileInfo(file).absolutePath())),
                 qPrintable(text));
        notice->findChild<QPushButton *>(QStringLiteral("store-rebuilt-ok"))->click();
        QVERIFY(waitUntil([&] { return !app.findChild<QDialog *>(); }));

        QVERIFY(signIn(app, user));
        // The rebuilt store is in order, so signing in must not bring the notice up a second time.
        QVERIFY(!app.findChild<QDialog *>(QStringLiteral("store-rebuilt-dialog")));
        // The damaged file must still lie beside the new one under a name that begins with the
        // database's own, whatever suffix follows.
        const QStringList aside = QFileInfo(file).absoluteDir().entryList(
            {QStringLiteral("wexa.sqlite.damaged-*")}, QDir::Files);
        QVERIFY2(!aside.isEmpty(), "the damaged file was not kept");
    }

    // A data folder that cannot be made: said at once, naming the folder, and a sign-in says
    // the same instead of blaming the network.
    void unwritableDataFolderIsNamedAtStart()
    {
        QTemporaryDir dir;
        // An ordinary file where a folder is needed: nothing can be created beneath it. Unlike a
        // folder with its permissions removed, this also holds for a privileged account.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ShellInstall install(baseUrl());
        ShellConfig config = install.config();
        const QString folder = dir.filePath(QStringLiteral("blocker/data"));
        config.databasePath = folder + QStringLiteral("/wexa.sqlite");
        const QString expected =
            QStringLiteral("无法写入数据文件夹：%1，请检查该文件夹的权限或所在磁盘后重试")
                .arg(QDir::toNativeSeparators(folder));
        WexaApp app(config);
        app.show();
        QVERIFY(waitUntil([&] { return !errorText(app).isEmpty(); }, 20000));
        // The message comes at the start, before anything has been typed or pressed.
        QCOMPARE(errorText(app), expected);

        // Both values pass the page's own checks, so the press gets as far as the store that
        // cannot be opened.
        fill(app, QStringLiteral("13800000000"), QStringLiteral("secret-123"));
        control<QPushButton>(&app, "login-submit")->click();
        QVERIFY(waitUntil([&] { return !loginPage(app)->isSubmitting(); }, 20000));
        // The text could be left over from the start, but the wait above shows that the page has
        // finished with the press, and no other message may have taken its place.
        QCOMPARE(errorText(app), expected);
    }
};

// Supplies main() with the application object the windows need, then runs the tests of the class
// in the order they are declared.
QTEST_MAIN(LoginPageTest)
#include "test_login_page.moc"
