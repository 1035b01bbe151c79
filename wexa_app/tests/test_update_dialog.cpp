// The update dialog's phases, texts and buttons, and the interactive check around it: toasts,
// the one-dialog rule, and a download that fails, is retried and reaches the hand-off.
#include "http_fixture.h"
#include "run_task.h"
#include "update/update_dialog.h"
#include "update/update_interactive.h"
#include "update/update_settings.h"

#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace wexa;
using wexa::testing::HttpFixture;

namespace
{

// Exercises the update dialog on its own and then inside the full interactive check. The first
// tests build a dialog from manifestOf, force a phase with setState and read back the visible
// labels and buttons. The later ones run the check against a local HTTP fixture with a plain
// window as context, and find the resulting toast or dialog from outside. Replies are consumed by
// requests, so they are queued before the step that needs them. The last test also changes
// process-wide state, the update settings and LOCALAPPDATA, and puts both back at its end.
UpdateManifest manifestOf(const char *minVersion, const char *notes = "")
{
    Json payload = Json::object();
    payload["version"] = "0.4.7";
    payload["min_version"] = minVersion;
    payload["notes_url"] = notes;
    payload["url"] = "http://127.0.0.1:1/setup-0.4.7.exe";
    payload["sha256"] = "00";
    payload["size"] = 1;
    return UpdateManifest(Json{{"payload", payload}, {"sig", "c2ln"}});
}

// A child widget counts as visible only once its window is shown, so call this after show(). The
// texts come in child order, and callers compare the whole list, so order matters as well as
// content.
QStringList visibleTexts(const QWidget &dialog)
{
    QStringList texts;
    for (auto *label : dialog.findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    return texts;
}

// Works like visibleTexts; an empty list means that the phase offers no button.
QStringList visibleButtons(const QWidget &dialog)
{
    QStringList texts;
    for (auto *button : dialog.findChildren<QPushButton *>()) {
        if (button->isVisible())
            texts << button->text();
    }
    return texts;
}

// Searches the application's top-level windows because the interactive check creates the dialog
// itself and hands out no pointer. A closed dialog that still exists is skipped, and null means
// none is shown.
UpdateDialog *openDialog()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<UpdateDialog *>(top); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// Gives an empty string both when the window never had a toast and when its toast is hidden, which
// is what the silent cases expect.
QString toastText(QWidget *context)
{
    auto *message = TransientMessage::of(context);
    return message && message->isVisible() ? message->text() : QString();
}

} // namespace

// Qt Test runs the private slots as tests, in order of declaration, and feeds each row of a _data
// slot to the slot of the same name.
class UpdateDialogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { theme::install(); }

    void phasesShowTheirTextsAndButtons_data()
    {
        // The phase travels as an int and is cast back in the test, which avoids registering the
        // enum as a metatype.
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("buttons");
        const QString title = QStringLiteral("发现新版本 v0.4.7");
        const QString low = QStringLiteral("当前版本过低，需要更新后才能继续使用。");
        const QString versions = QStringLiteral("当前版本：v0.4.6　→　新版本：v0.4.7");
        const QString notes = QStringLiteral("更新说明：https://wexa.example/notes/0.4.7");
        const QString loading = QStringLiteral("正在下载更新包…");
        const QString applying = QStringLiteral("下载完成，正在重启并安装，请稍候…");
        const QString failed = QStringLiteral("更新未完成");
        using P = UpdateDialog::Phase;
        QTest::newRow("idle") << false << int(P::idle) << QStringList{title, versions, notes}
                              << QStringList{"稍后再说", "立即更新"};
        // A mandatory update adds the warning line and drops the button for later, leaving only
        // the update itself.
        QTest::newRow("idle mandatory")
            << true << int(P::idle) << QStringList{title, low, versions, notes}
            << QStringList{"立即更新"};
        QTest::newRow("downloading") << false << int(P::downloading)
                                     << QStringList{title, loading, "42.5%"} << QStringList{};
        QTest::newRow("applying mandatory")
            << true << int(P::applying) << QStringList{title, low, applying} << QStringList{};
        QTest::newRow("error") << false << int(P::error)
                               << QStringList{title, failed, "下载失败：HTTP 404"}
                               << QStringList{"关闭", "重试"};
        // After a failure even a mandatory update can be closed.
        QTest::newRow("error mandatory")
            << true << int(P::error) << QStringList{title, low, failed, "下载失败：HTTP 404"}
            << QStringList{"关闭", "重试"};
    }
    void phasesShowTheirTextsAndButtons()
    {
        QFETCH(bool, mandatory);
        QFETCH(int, phase);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, buttons);
        // The running version is 0.4.6, so a minimum of 0.4.7 makes the update mandatory and a
        // minimum of 0.4.6 does not.
        UpdateDialog dialog(
            manifestOf(mandatory ? "0.4.7" : "0.4.6", "https://wexa.example/notes/0.4.7"));
        // Every row passes the same progress and error text, so the exact lists also prove that a
        // phase hides what is not its own: idle shows neither 42.5% nor the HTTP 404 text.
        dialog.setState(UpdateDialog::Phase(phase), 0.425, QStringLiteral("下载失败：HTTP 404"));
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("发现新版本 v0.4.7"));
        QCOMPARE(visibleTexts(dialog), texts);
        QCOMPARE(visibleButtons(dialog), buttons);

        // Esc closes only where a button would.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        // Esc must be ignored while downloading or applying, and in a mandatory idle dialog; it
        // closes an optional idle dialog and every error.
        const bool closable =
            UpdateDialog::Phase(phase) == UpdateDialog::Phase::error ||
            (UpdateDialog::Phase(phase) == UpdateDialog::Phase::idle && !mandatory);
        QCOMPARE(dialog.isVisible(), !closable);
    }

    void progressBarIsIndeterminateUntilBytesArrive()
    {
        UpdateDialog dialog(manifestOf("0.0.0"));
        dialog.setState(UpdateDialog::Phase::downloading, 0);
        dialog.show();
        auto *bar = dialog.findChild<QProgressBar *>("update-progress");
        // A maximum of 0, together with a minimum of 0, is how QProgressBar shows a busy
        // indicator. The percent label still reads 0.0% meanwhile.
        QCOMPARE(bar->maximum(), 0);
        QCOMPARE(dialog.findChild<QLabel *>("update-percent")->text(), QStringLiteral("0.0%"));
        QVERIFY(!dialog.findChild<QLabel *>("update-notes")->isVisible()); // empty notes
        dialog.setState(UpdateDialog::Phase::downloading, 1);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(dialog.findChild<QLabel *>("update-percent")->text(), QStringLiteral("100.0%"));
    }

    void checkToastsUnlessSilent()
    {
        HttpFixture http;
        QWidget window;
        window.resize(400, 300);
        window.show();
        // A failure toast is a fixed prefix followed by the exception's own message. The two
        // silent rows repeat the bodies of the first two and expect no toast at all.
        const struct {
            QByteArray body;
            int status;
            bool silent;
            QString toast;
        } cases[] = {
            {"{\"code\":0,\"data\":{\"payload\":{\"version\":\"0.4.6\"}}}", 200, false,
             QStringLiteral("当前已是最新版本（v0.4.6）")},
            {"{}", 500, false, QStringLiteral("检查更新失败：服务器返回 500")},
            {"{\"code\":9,\"msg\":\"暂停更新\"}", 200, false,
             QStringLiteral("检查更新失败：暂停更新")},
            {"{\"code\":0,\"data\":{\"payload\":{\"version\":\"0.4.6\"}}}", 200, true, QString()},
            {"{}", 500, true, QString()},
        };
        for (const auto &c : cases) {
            // Hides the toast of the previous row; otherwise a silent row could pick up the old
            // text and fail.
            if (auto *message = TransientMessage::of(&window))
                message->hide();
            http.enqueueJson(c.status, c.body);
            wexa::testing::runTask(checkForUpdatesInteractive(&window, c.silent, http.baseUrl()));
            QCOMPARE(toastText(&window), c.toast);
        }
        // Neither an up-to-date answer nor a failure may open the dialog.
        QVERIFY(!openDialog());
    }

    void failedDownloadIsRetriedAndHandedOff()
    {
        QTemporaryDir root;
        QTemporaryDir install;
        // Points the per-user data directory at a temporary one, so the test leaves the real one
        // alone.
        qputenv("LOCALAPPDATA", root.path().toUtf8());
        // 5 characters repeated 1000 times give 5000 bytes, the size announced in the manifest and
        // the total in the message for the short download.
        const QByteArray installer = QByteArray("setup").repeated(1000);
        const QByteArray sha =
            QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
        HttpFixture http;
        const QByteArray manifest =
            "{\"code\":0,\"data\":{\"payload\":{\"version\":\"0.4.7\",\"min_version\":\"0.4.7\","
            "\"url\":\"" +
            http.baseUrl().toUtf8() + "/files/setup-0.4.7.exe\",\"sha256\":\"" + sha +
            "\",\"size\":" + QByteArray::number(installer.size()) + "},\"sig\":\"c2ln\"}}";
        int exits = 0;
        // The exit callback counts instead of ending the process, so the test can go on after the
        // hand-off. It holds a reference to the local counter and must not outlive this function.
        updateSettings().handoff = {install.filePath("wexa_app"), std::chrono::milliseconds(1),
                                    [&](int) { ++exits; }};

        QWidget window;
        window.show();
        http.enqueueJson(200, manifest);
        // Silent mode suppresses toasts only; a newer version still opens the dialog. The check
        // goes on in the background, so the next line runs the event loop until the dialog
        // appears.
        startUpdateCheck(&window, true, http.baseUrl());
        QTRY_VERIFY(openDialog());
        UpdateDialog *dialog = openDialog();
        QVERIFY(updateDialogOpen());
        QVERIFY(dialog->isModal());

        // A second check while the dialog is shown asks nothing.
        const auto asked = http.requests().size();
        // Not silent, and no reply is queued: the open dialog alone must stop the check before it
        // sends a request.
        wexa::testing::runTask(checkForUpdatesInteractive(&window, false, http.baseUrl()));
        QCOMPARE(http.requests().size(), asked);

        // Short body: the size text; then the hand-off fails for want of an updater.
        http.enqueue({200, installer.left(10), "application/octet-stream"});
        // The first click takes the 10-byte reply and the retry takes this full one.
        http.enqueue({200, installer, "application/octet-stream"});
        QTest::mouseClick(dialog->findChild<QPushButton *>("update-now"), Qt::LeftButton);
        QTRY_COMPARE(dialog->phase(), UpdateDialog::Phase::error);
        QCOMPARE(dialog->errorText(),
                 QStringLiteral("下载不完整：10 / %1 字节").arg(installer.size()));
        QTest::mouseClick(dialog->findChild<QPushButton *>("update-retry"), Qt::LeftButton);
        QTRY_COMPARE(dialog->phase(), UpdateDialog::Phase::error);
        // Getting as far as the missing updater shows that the full body passed the size check
        // that stopped the first attempt.
        QVERIFY(dialog->errorText().startsWith(QStringLiteral("安装目录缺少 wexa-updater")));
        // A failed hand-off resets the progress even though the download was complete.
        QCOMPARE(dialog->progress(), 0.0);

        // With an updater in place the retry hands off and ends the process.
        QFile updater(install.filePath("wexa-updater"));
        QVERIFY(updater.open(QIODevice::WriteOnly));
        updater.write("#!/bin/sh\nexit 0\n");
        // The script must be flushed and closed before it is started; Linux refuses to execute a
        // file that is still open for writing.
        updater.close();
        updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A retry downloads the installer again instead of reusing the earlier file, so it needs a
        // reply of its own.
        http.enqueue({200, installer, "application/octet-stream"});
        QTest::mouseClick(dialog->findChild<QPushButton *>("update-retry"), Qt::LeftButton);
        QTRY_COMPARE(exits, 1);
        QCOMPARE(dialog->phase(), UpdateDialog::Phase::applying);

        // Closing clears the flag.
        dialog->setState(UpdateDialog::Phase::error, 0, QStringLiteral("x"));
        QTest::mouseClick(dialog->findChild<QPushButton *>("update-close"), Qt::LeftButton);
        QTRY_VERIFY(!updateDialogOpen());
        // Restores the defaults and drops the callback that refers to the local counter.
        updateSettings() = {};
        qunsetenv("LOCALAPPDATA");
    }
};

// Generates main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(UpdateDialogTest)
#include "test_update_dialog.moc"
