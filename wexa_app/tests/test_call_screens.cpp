// The call overlay and the call screen, offscreen, over a fake call channel and media stack.
#include "call/call_host.h"
#include "call/call_page.h"
#include "call/call_service.h"
#include "call/video_view.h"
#include "call_fakes.h"
#include "conversation/upload_modal.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

using namespace wexa;
using namespace wexa::testing;

namespace
{

// The flag picks the call type, and with it the wording and layout that the page shows. The ids
// are the same each time, as each test has its own service.
Json invite(bool video)
{
    return Json{{"type", "call.invite"},   {"conversation_id", "conv1"},
                {"call_id", "c1"},         {"call_type", video ? "video" : "voice"},
                {"from_user_id", "peer1"}, {"sdp", Json{{"type", "offer"}, {"sdp", "v=0"}}}};
}

// Looks up a widget of the given type by object name anywhere below root. No match gives null, and
// most callers use the result without checking, so a renamed widget shows up as a crash in the
// test.
template <typename T> T *find(QWidget *root, const char *key)
{
    return root->findChild<T *>(QString::fromLatin1(key));
}

// Lists the texts of the visible buttons from left to right. Sorting by screen position is needed
// because findChildren returns them in object tree order, which need not match the layout.
QStringList buttonTexts(QWidget *page)
{
    QStringList out;
    QList<QAbstractButton *> buttons = page->findChildren<QAbstractButton *>();
    std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    for (auto *b : buttons)
        if (b->isVisible())
            out << b->text();
    return out;
}

// Stores the dialog's result where the test can poll it. The value stays empty while the dialog is
// open, so it also tells a hidden dialog from a closed one. The target must live until the dialog
// has been answered.
QCoro::Task<void> confirmInto(QWidget *context, std::optional<bool> *answer)
{
    *answer = co_await confirmAction(context, QStringLiteral("删除"), QStringLiteral("确定删除？"),
                                     QStringLiteral("删除"), true);
}

} // namespace

class CallScreensTest : public QObject
{
    Q_OBJECT

private:
    FakeCallChannel *_channel = nullptr;
    FakeEngine *_engine = nullptr;

    // Triggers the button directly, without regard to what may cover it. A failed check here
    // leaves only this helper, and the test that called it carries on.
    void click(QWidget *root, const char *key)
    {
        auto *button = find<QAbstractButton>(root, key);
        QVERIFY2(button, key);
        button->click();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and cleanup after it, so each one starts with a
    // new service and no call.
    void init()
    {
        _channel = new FakeCallChannel;
        _engine = new FakeEngine;
        MemberDto peer;
        peer.userId = QStringLiteral("peer1");
        // A number other than 0 is needed for the nickname to be used; with 0 the service falls
        // back to a general name.
        peer.wexaNo = 1001;
        peer.nickname = QStringLiteral("林晓");
        _channel->member = peer;
        CallService::Options options;
        options.alert = [] {};
        options.stunUrls = QStringList();
        CallService::init(*_channel, *_engine, options);
    }

    void cleanup()
    {
        // The service was given references to the channel and the engine, so it has to be shut
        // down completely before they are deleted.
        QCoro::waitFor(CallService::shutdown());
        delete _channel;
        delete _engine;
    }

    void incomingCallRingsAndAnswers()
    {
        CallHost host(new QLabel(QStringLiteral("home")));
        host.resize(400, 700);
        host.show();
        QCOMPARE(host.callPage(), nullptr);

        // The page is there as soon as deliver returns; no event loop turn is needed in between.
        _channel->deliver(invite(false));
        CallPage *call = host.callPage();
        QVERIFY(call && call->isVisible());
        QCOMPARE(find<QLabel>(call, "call-avatar")->text(), QStringLiteral("林"));
        QCOMPARE(find<QLabel>(call, "call-peer-name")->text(), QStringLiteral("林晓"));
        QCOMPARE(find<QLabel>(call, "call-status")->text(), QStringLiteral("邀请你语音通话"));
        QCOMPARE(buttonTexts(call), (QStringList{"拒绝", "接听"}));

        click(call, "call-accept");
        // Accepting runs as a task, so the phase is polled instead of being checked straight after
        // the click.
        QTRY_COMPARE(CallService::callState().value()->phase, CallPhase::active);
        QCOMPARE(host.callPage(), call); // the same page carries on
        QCOMPARE(buttonTexts(call), (QStringList{"静音", "挂断"}));
        QCOMPARE(find<QLabel>(call, "call-status")->text(), QStringLiteral("00:00"));
        // The duration moves on once a second.
        QTRY_VERIFY_WITH_TIMEOUT(
            find<QLabel>(call, "call-status")->text() != QStringLiteral("00:00"), 5000);
        // Only the form is checked, two digits on each side of the colon, because the exact second
        // depends on how fast the test runs.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$"))
                    .match(find<QLabel>(call, "call-status")->text())
                    .hasMatch());
        click(call, "call-mute");
        QCOMPARE(buttonTexts(call), (QStringList{"取消静音", "挂断"}));

        click(call, "call-hangup");
        QTRY_COMPARE(host.callPage(), nullptr);
        QVERIFY(host.child()->isVisible());
    }

    // A call lies above everything the screens opened and takes the clicks: the upload modal
    // keeps running under it, an open dialog steps aside until the call ends, and a click on
    // 接听 (through the window, as a user's) answers.
    void callLiesAboveModalsAndDialogs()
    {
        QWidget window; // the app's window, with the call host inside it
        auto *home = new QLabel(QStringLiteral("home"));
        auto *host = new CallHost(home);
        (new QVBoxLayout(&window))->addWidget(host);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.resize(400, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Guarded pointers turn null if the object is deleted, so the later checks can show that
        // the modal and the dialog survived the call.
        const QPointer<UploadModal> modal = new UploadModal(home, QStringLiteral("上传中…"));
        std::optional<bool> confirmed;
        // The confirmation finishes only when the dialog is answered, so it has to run on its own
        // while the test goes on.
        runDetached(confirmInto(home, &confirmed), QStringLiteral("confirm failed: "));
        QPointer<QDialog> dialog;
        QTRY_VERIFY((dialog = window.findChild<QDialog *>(QStringLiteral("confirm-dialog"))) &&
                    dialog->isVisible());

        _channel->deliver(invite(false));
        CallPage *call = host->callPage();
        QVERIFY(call && call->isVisible());
        QTRY_VERIFY(!dialog->isVisible());
        auto *accept = find<QAbstractButton>(call, "call-accept");
        // The window reports the topmost child at that point, which proves that neither the modal
        // nor the dialog lies over the button.
        QCOMPARE(window.childAt(accept->mapTo(&window, accept->rect().center())), accept);
        // Sent to the window and not to the button, so Qt chooses the receiver as it does for a
        // real click. Calling click on the button would succeed even if something covered it.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          accept->mapTo(&window, accept->rect().center()));
        QTRY_COMPARE(CallService::callState().value()->phase, CallPhase::active);
        QVERIFY(modal && modal->isVisible());
        // The dialog has only been hidden: it still exists and has given no answer, so the
        // question is not lost.
        QVERIFY(dialog && !confirmed);

        click(call, "call-hangup");
        QTRY_COMPARE(host->callPage(), nullptr);
        QVERIFY(modal && modal->isVisible());
        // Back on screen once the call has ended, still unanswered and still working: cancelling
        // it now gives false.
        QTRY_VERIFY(dialog && dialog->isVisible());
        QVERIFY(!confirmed);
        find<QAbstractButton>(dialog, "confirm-cancel")->click();
        QTRY_COMPARE(confirmed, std::optional<bool>(false));
        delete modal.data();
    }

    // The avatar shows the name's first character as a reader sees it, never half of one.
    void peerInitialIsAWholeCharacter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("emoji") << QStringLiteral("😀小林") << QStringLiteral("😀");
        QTest::newRow("flag") << QStringLiteral("🇨🇳Li") << QStringLiteral("🇨🇳");
        QTest::newRow("accent") << QStringLiteral("e\u0301mile") << QStringLiteral("e\u0301");
        QTest::newRow("latin") << QStringLiteral("bob") << QStringLiteral("b");
    }
    void peerInitialIsAWholeCharacter()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        // Changed before the call arrives, since the name is read for the incoming call.
        _channel->member->nickname = name;
        CallHost host(new QLabel(QStringLiteral("home")));
        host.resize(400, 700);
        host.show();
        _channel->deliver(invite(false));
        CallPage *call = host.callPage();
        QVERIFY(call);
        QCOMPARE(find<QLabel>(call, "call-peer-name")->text(), name);
        QCOMPARE(find<QLabel>(call, "call-avatar")->text(), initial);
    }

    void rejectingEndsTheCall()
    {
        // The host has no screen of its own here; the call page has to work without one beneath
        // it.
        CallHost host(nullptr);
        host.resize(400, 700);
        host.show();
        _channel->deliver(invite(true));
        QVERIFY(host.callPage());
        click(host.callPage(), "call-reject");
        QTRY_COMPARE(host.callPage(), nullptr);
        QCOMPARE(_channel->sent.last().type, QStringLiteral("call.reject"));
        QCOMPARE(_channel->sent.last().payload["reason"], "declined");
    }

    void callScreenLiesOverAPushedPageAndReturnsToIt()
    {
        auto *navigator = new Navigator;
        navigator->setRoot(new QLabel(QStringLiteral("root")));
        CallHost host(navigator);
        host.resize(400, 700);
        host.show();
        auto *pushed = new QLabel(QStringLiteral("conversation"));
        auto pushing = navigator->push(pushed);
        // The push runs as a task, so the test waits until the page is on top before starting a
        // call over it.
        QTRY_COMPARE(navigator->top(), pushed);

        QCoro::waitFor(CallService::instance()->startCall("conv1", "peer1", "林晓", false));
        CallPage *call = host.callPage();
        QVERIFY(call && call->isVisible());
        // The page covers the whole host, so nothing of the conversation below stays visible or
        // clickable.
        QCOMPARE(call->geometry(), host.rect());
        QCOMPARE(find<QLabel>(call, "call-status")->text(), QStringLiteral("正在等待对方接听…"));
        QCOMPARE(buttonTexts(call), QStringList{"取消"});

        click(call, "call-cancel");
        QTRY_COMPARE(host.callPage(), nullptr);
        // The call was laid over the navigator and not pushed onto it, so ending it leaves the
        // stack as it was.
        QCOMPARE(navigator->top(), pushed);
        QVERIFY(pushed->isVisible());
    }

    void videoLayoutOnlyOnceActive()
    {
        CallHost host(nullptr);
        host.resize(400, 700);
        host.show();
        _channel->deliver(invite(true));
        CallPage *call = host.callPage();
        // Still ringing: the voice layout with the video wording.
        QCOMPARE(find<QLabel>(call, "call-status")->text(), QStringLiteral("邀请你视频通话"));
        QVERIFY(find<QLabel>(call, "call-status")->isVisible());
        // The preview stays hidden while ringing, as the callee's camera is opened only on accept.
        QVERIFY(!find<VideoView>(call, "call-local-video")->isVisible());

        click(call, "call-accept");
        QTRY_COMPARE(CallService::callState().value()->phase, CallPhase::active);
        QTRY_VERIFY(find<VideoView>(call, "call-local-video")->isVisible());
        QVERIFY(!find<QLabel>(call, "call-status")->isVisible());
        QCOMPARE(buttonTexts(call), (QStringList{"静音", "关闭摄像头", "挂断"}));
        // The preview sits 14 pixels from the top and right edges. With a host 400 wide and a
        // preview 96 wide, its left edge is at 400 - 14 - 96 = 290.
        const QRect preview = find<VideoView>(call, "call-local-video")->geometry();
        QCOMPARE(preview, QRect(400 - 14 - 96, 14, 96, 132));

        click(call, "call-camera");
        // With the camera off there is no picture to preview, so the small view goes and the
        // button offers to turn it on again.
        QVERIFY(!find<VideoView>(call, "call-local-video")->isVisible());
        QCOMPARE(buttonTexts(call), (QStringList{"静音", "打开摄像头", "挂断"}));
    }

    void errorBannerStaysThreeSecondsAfterTheLatestMessage()
    {
        CallHost host(nullptr);
        host.resize(400, 700);
        host.show();
        auto *banner = find<QLabel>(&host, "call-error");
        QVERIFY(!banner->isVisible());
        CallService::error().set(QStringLiteral("对方无应答"));
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->geometry().left(), 24);
        QCOMPARE(banner->geometry().top(), 12);
        // A margin of 24 on each side leaves 352 of the 400 pixels.
        QCOMPARE(banner->width(), 400 - 48);
        QElapsedTimer clock;
        clock.start();
        // The second message comes one second after the first, so a restarted timer hides the
        // banner at about 4000 ms and one that was not restarted at about 3000 ms. The limit of
        // 3500 below lies between the two and leaves room for an inexact timer.
        QTest::qWait(1000);
        CallService::error().set(QStringLiteral("对方已拒绝通话"));
        QCOMPARE(banner->text(), QStringLiteral("对方已拒绝通话"));
        QTRY_VERIFY_WITH_TIMEOUT(!banner->isVisible(), 10000);
        QVERIFY(clock.elapsed() >= 3500); // not 3 s after the first message
        // Hiding the banner also clears the shared error, so an old message is not left behind in
        // the service.
        QCOMPARE(CallService::error().value(), std::nullopt);
    }
};

QTEST_MAIN(CallScreensTest)
#include "test_call_screens.moc"
