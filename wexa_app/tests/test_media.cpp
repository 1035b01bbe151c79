// Media pieces of the conversation screen: hold-to-talk, the voice player, the image viewer
// and opening files with the system's program. Sound comes from the test tone of the audio
// setting and goes to a fake sink.

#include "media/hold_to_talk_button.h"
#include "media/image_viewer_page.h"
#include "media/open_with_system.h"
#include "media/voice_player.h"
#include "media/voice_recorder.h"
#include "run_task.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtEndian>

#include <chrono>
#include <stdexcept>

using namespace wexa;
using wexa::testing::waitUntil;

namespace
{
// Starts with values no sound file has, so a failed read shows up in the caller's comparison. A
// durationMs of -1 means no data chunk was found after a format chunk.
struct WavHeader {
    int channels = 0;
    int sampleRate = 0;
    qint64 durationMs = -1;
};

// The format and length of a 16-bit PCM WAV file.
WavHeader readWav(const QString &path)
{
    QFile file(path);
    WavHeader header;
    if (!file.open(QIODevice::ReadOnly))
        return header;
    const QByteArray bytes = file.readAll();
    // The first 12 bytes are "RIFF", the file size and "WAVE"; the chunks follow, each an id of 4
    // bytes, a size of 4 bytes and the body. The loop condition makes sure a whole chunk header is
    // left to read.
    qsizetype at = 12;
    while (bytes.startsWith("RIFF") && at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (id == "fmt ") {
            // The chunk body starts at offset 8 with a format tag of 2 bytes, so the channel count
            // is at offset 10 and the sample rate at 12.
            header.channels = qFromLittleEndian<quint16>(bytes.constData() + at + 10);
            header.sampleRate =
                static_cast<int>(qFromLittleEndian<quint32>(bytes.constData() + at + 12));
        } else if (id == "data" && header.sampleRate > 0) {
            // A frame is taken as 4 bytes, two channels of 16 bits each: 176,400 bytes at 44,100
            // Hz give 1000 ms. The duration therefore only means something when channels is 2,
            // which the caller compares separately.
            header.durationMs = qint64(size) * 1000 / (qint64(header.sampleRate) * 4);
        }
        // RIFF pads a chunk of odd size with one byte that its size does not count. Without the
        // last term the next id would be read one byte too early.
        at += 8 + size + (size & 1);
    }
    return header;
}

// Lists what recordings have left behind. The temporary path is looked up on each call, so it
// follows the TMPDIR that initTestCase sets.
QStringList voiceFiles()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("wexa_voice_*")}, QDir::Files);
}

// Writes a WAV of silence (16-bit stereo at 44,100 Hz).
QString silence(const QString &path, int ms)
{
    // The multiplication comes before the division to keep short lengths exact: 200 ms give 35,280
    // bytes. The product is 32 bits wide, which holds up to 24,347 ms; the longest note here,
    // 10,000 ms, reaches 1,764,000,000.
    const quint32 data = quint32(44100) * 4 * ms / 1000;
    // The four dots hold the place of the RIFF size, which is filled in once the data size has
    // been added.
    QByteArray bytes("RIFF....WAVEfmt ");
    // Appends the low bytes of a value in little-endian order, so a size of 2 writes a 16-bit
    // field from the same 32-bit number.
    auto put = [&bytes](quint32 value, int size) {
        char b[4];
        qToLittleEndian(value, b);
        bytes.append(b, size);
    };
    // The format chunk in its fixed order: body size 16, tag 1 for PCM, two channels, the sample
    // rate, bytes per second, bytes per frame and bits per sample. readWav depends on these
    // positions too.
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes.append("data");
    put(data, 4);
    // The RIFF size leaves out its own 8 bytes. The header written here is 44 bytes long, hence 36
    // plus the data.
    qToLittleEndian<quint32>(36 + data, bytes.data() + 4);
    bytes.append(QByteArray(static_cast<qsizetype>(data), '\0'));
    // The QFile is local, so it is flushed and closed by the time the caller gets the path and can
    // hand it to a player.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}
} // namespace

// Stands in for the system's file handler and keeps each URL it is given. QDesktopServices calls
// the method by its name, so open has to stay a slot of a QObject with that spelling.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// Qt Test runs the private slots in the order they are declared: initTestCase once, cleanup after
// each test function and each of its data rows. A slot ending in _data fills the table for the
// slot of the same name without the ending.
class MediaTest : public QObject
{
    Q_OBJECT
    QTemporaryDir _files;
    // Becomes the temporary directory of the process in initTestCase. Input files of the tests go
    // to _files instead, so whatever matches in here came from a recorder.
    QTemporaryDir _temp;
    // The test clock in milliseconds. It moves only when a test adds to it, which makes held times
    // exact, and it is not reset between tests.
    qint64 _now = 1'000'000;

    // A recorder on the test clock.
    std::unique_ptr<VoiceRecorder> recorder()
    {
        auto voice = std::make_unique<VoiceRecorder>();
        // The clock reads _now at each call, so adding to _now takes effect at once on a running
        // recording. It holds a pointer to this object, which outlives the recorders because they
        // are locals of the tests.
        voice->setClock([this] { return _now; });
        return voice;
    }

private Q_SLOTS:
    void initTestCase()
    {
        theme::install();
        QVERIFY(_temp.isValid());
        // Recordings go to the system's temporary directory: this one, watched by the tests.
        qputenv("TMPDIR", _temp.path().toUtf8());
        // Makes sure Qt really follows TMPDIR; otherwise cleanup would look for leftovers in the
        // wrong place. Canonical paths are compared because a temporary directory may be reached
        // through a symbolic link.
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(_temp.path()).canonicalPath());
    }

    void cleanup()
    {
        // Brings back the test tone after a test that chose another source. This comes before the
        // check because a failing QVERIFY2 returns from the function at once.
        qputenv("WEXA_AUDIO_SOURCE", "audiotestsrc is-live=true");
        // No recording may outlive its test: a test that receives a file removes it itself, and
        // cancelled or aborted recordings must leave none.
        QVERIFY2(voiceFiles().isEmpty(), qPrintable(voiceFiles().join(' ')));
    }

    // Pointer gestures on the test clock: what is sent, what is shown.
    void holdToTalkOutcomes_data()
    {
        QTest::addColumn<qint64>("heldMs");
        // Pointer positions relative to the press, in pixels; negative is up.
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<bool>("aborted");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("shown");
        const QString tooShort = QStringLiteral("说话时间太短");
        // This row and the next fix the limit from both sides: 799 ms is too short, 800 ms is
        // sent.
        QTest::newRow("799 ms") << qint64(799) << QList<int>{} << false << false << tooShort;
        QTest::newRow("800 ms") << qint64(800) << QList<int>{} << false << true << QString();
        QTest::newRow("71 up cancels")
            << qint64(3000) << QList<int>{-30, -71} << false << false << QString();
        QTest::newRow("70 up is not yet cancel")
            << qint64(3000) << QList<int>{-70} << false << true << QString();
        QTest::newRow("back down sends")
            << qint64(3000) << QList<int>{-71, -69} << false << true << QString();
        // At 100 ms the note is too short as well, but cancelling wins and the short-time text
        // stays away.
        QTest::newRow("short and cancelled: silent")
            << qint64(100) << QList<int>{-100} << false << false << QString();
        QTest::newRow("system cancel: silent")
            << qint64(3000) << QList<int>{} << true << false << QString();
    }
    void holdToTalkOutcomes()
    {
        QFETCH(qint64, heldMs);
        QFETCH(QList<int>, moves);
        QFETCH(bool, aborted);
        QFETCH(bool, sent);
        QFETCH(QString, shown);
        auto voice = recorder();
        QSignalSpy recorded(voice.get(), &VoiceRecorder::recorded);
        QSignalSpy messages(voice.get(), &VoiceRecorder::message);
        const int startY = 200;
        voice->press(startY);
        // The press only begins opening the microphone, so the recording state has to be waited
        // for. The test clock stands still meanwhile, which is why the label below still shows 0
        // seconds.
        QTRY_VERIFY(voice->isRecording());
        QCOMPARE(voice->label(), QStringLiteral("松开发送  0s"));
        for (int dy : moves)
            voice->move(startY + dy);
        // Only the last position decides, and -70 itself does not arm. For the moves -71, -69 the
        // last is -69, so cancelling is off again.
        QCOMPARE(voice->isCancelArmed(), !moves.isEmpty() && moves.last() < -70);
        if (voice->isCancelArmed())
            QCOMPARE(voice->label(), QStringLiteral("松开取消"));
        // The whole hold passes in one step, with no real waiting, so the duration reported below
        // equals heldMs exactly.
        _now += heldMs;
        aborted ? voice->abort() : voice->release();
        QVERIFY(!voice->isRecording());
        QVERIFY(!voice->isCancelArmed());
        QCOMPARE(voice->label(), QStringLiteral("按住 说话"));
        QCOMPARE(recorded.size(), sent ? 1 : 0);
        QCOMPARE(messages.size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty())
            QCOMPARE(messages.first().first().toString(), shown);
        if (sent) {
            const QString path = recorded.first().first().toString();
            QCOMPARE(recorded.first().at(1).toLongLong(), heldMs);
            QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String("wexa_voice_")));
            QVERIFY(path.endsWith(QLatin1String(".wav")));
            // A sent recording is left to whoever receives the signal; without this removal
            // cleanup would report it.
            QFile::remove(path);
        }
    }

    // On the real clock: the file is the WAV the duration describes.
    void recordingIsTheWavItsDurationTells()
    {
        // Built without the test clock on purpose, because the sound in the file can only be
        // compared with time that really passed.
        VoiceRecorder voice;
        QSignalSpy recorded(&voice, &VoiceRecorder::recorded);
        voice.press(0);
        QTRY_VERIFY(voice.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(voice.seconds() == 1, 10000);
        voice.release();
        QCOMPARE(recorded.size(), 1);
        const QString path = recorded.first().first().toString();
        const qint64 durationMs = recorded.first().at(1).toLongLong();
        const WavHeader wav = readWav(path);
        QCOMPARE(wav.sampleRate, 44100);
        QCOMPARE(wav.channels, 2);
        // The recording was let go after its counter reached 1, so it lasts at least a second. The
        // comparison below is lopsided: for a note of 1000 ms it accepts 500 to 1050 ms of sound.
        QVERIFY(durationMs >= 1000);
        // The sound lacks at most what the start took.
        QVERIFY2(wav.durationMs <= durationMs + 50 && wav.durationMs >= durationMs - 500,
                 qPrintable(QStringLiteral("%1 vs %2").arg(wav.durationMs).arg(durationMs)));
        QFile::remove(path);
    }

    // The microphone opens off the UI thread: until sound reaches the file the area stays idle,
    // and a pointer that goes up meanwhile leaves no note and no file.
    void releasedBeforeTheMicrophoneIsLive_data()
    {
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<bool>("aborted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("released") << QList<int>{} << false << QStringLiteral("说话时间太短");
        // Cancelling can be armed before any sound arrives, and it then suppresses the short-time
        // text just as it does during a recording.
        QTest::newRow("released with cancel armed") << QList<int>{-71} << false << QString();
        QTest::newRow("system cancel") << QList<int>{} << true << QString();
    }
    void releasedBeforeTheMicrophoneIsLive()
    {
        QFETCH(QList<int>, moves);
        QFETCH(bool, aborted);
        QFETCH(QString, shown);
        auto voice = recorder();
        QSignalSpy recorded(voice.get(), &VoiceRecorder::recorded);
        QSignalSpy messages(voice.get(), &VoiceRecorder::message);
        QSignalSpy changed(voice.get(), &VoiceRecorder::changed);
        voice->press(200);
        // Read straight after the press, before the event loop can deliver the answer of the
        // start. From here to the release the recorder is therefore still starting.
        QVERIFY(voice->isStarting());
        QVERIFY(!voice->isRecording());
        QCOMPARE(voice->label(), QStringLiteral("按住 说话"));
        for (int dy : moves)
            voice->move(200 + dy);
        aborted ? voice->abort() : voice->release();
        // Whatever the start answers, nothing is recorded.
        QTRY_VERIFY(!voice->isStarting());
        QVERIFY(!voice->isRecording());
        QCOMPARE(recorded.size(), 0);
        // No change is signalled for a start that never became a recording, so a view listening to
        // it has nothing to redraw.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(messages.size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty())
            QCOMPARE(messages.first().first().toString(), shown);
        // A new press starts afresh.
        voice->press(200);
        // Shows that the abandoned start left no state behind in the same recorder. The abort then
        // removes the file of this second recording.
        QTRY_VERIFY(voice->isRecording());
        voice->abort();
    }

    void tickerCountsAndStopsAtTheLimit()
    {
        auto voice = recorder();
        QSignalSpy recorded(voice.get(), &VoiceRecorder::recorded);
        voice->press(0);
        QTRY_VERIFY(voice->isRecording());
        _now += 2400;
        // The ticker runs on real time but reads the test clock, hence the wait. Its seconds are
        // cut off, not rounded: 2400 ms show as 2s.
        QTRY_COMPARE(voice->label(), QStringLiteral("松开发送  2s"));
        // Adds the remaining 117,600 ms, which puts the clock exactly 120,000 ms after the start.
        _now += 120'000 - 2400;
        // The next tick ends the recording as if the pointer were released.
        QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 1, 10000);
        QVERIFY(!voice->isRecording());
        QCOMPARE(recorded.first().at(1).toLongLong(), VoiceRecorder::kLimitMs);
        QFile::remove(recorded.first().first().toString());
        // The pointer is still down when the limit ends the note. Its later release must not send
        // the note a second time.
        voice->release();
        QCOMPARE(recorded.size(), 1);
    }

    void missingMicrophoneShowsOnlyThePermissionText()
    {
        // Names a sound device that does not exist, so opening the microphone fails. The cleanup
        // slot restores the test tone.
        qputenv("WEXA_AUDIO_SOURCE", "osssrc device=/nonexistent/dsp");
        QWidget window;
        window.resize(400, 300);
        auto *button = new HoldToTalkButton(&window);
        button->setGeometry(20, 200, 360, HoldToTalkButton::kHeight);
        window.show();
        QSignalSpy changed(button->recorder(), &VoiceRecorder::changed);
        QSignalSpy messages(button->recorder(), &VoiceRecorder::message);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 20));
        // The release follows the press at once, so two texts would be possible: the short-time
        // one and the one about permission. Exactly one message is expected, the latter.
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 20));
        QTRY_COMPARE(messages.size(), 1);
        QVERIFY(!button->recorder()->isRecording());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(TransientMessage::of(button)->text(), QStringLiteral("需要麦克风权限才能发语音"));
    }

    void holdToTalkButtonFollowsThePointer()
    {
        QWidget window;
        window.resize(400, 300);
        auto *button = new HoldToTalkButton(&window);
        button->setGeometry(20, 200, 360, HoldToTalkButton::kHeight);
        window.show();
        QSignalSpy recorded(button, &HoldToTalkButton::recorded);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(100, 20));
        QTRY_VERIFY(button->recorder()->isRecording());
        // The y value is -51, above the button's top edge: the button has to keep following a
        // pointer that has left it. The distance from the press at y 20 is 71, one pixel past the
        // limit.
        QTest::mouseMove(button, QPoint(100, 20 - 71));
        QVERIFY(button->recorder()->isCancelArmed());
        // The button passes the recorder's label on as its accessible name, so assistive tools
        // learn that letting go now cancels.
        QCOMPARE(button->accessibleName(), QStringLiteral("松开取消"));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 20 - 71));
        QVERIFY(!button->recorder()->isRecording());
        QCOMPARE(recorded.size(), 0);
    }

    void voicePlayerPlaysOneNoteAtATime()
    {
        // Played in real time: a long note and a short one.
        qputenv("WEXA_AUDIO_SINK", "fakesink sync=true");
        // With the sink keeping real time, ten seconds leave the first note still playing when the
        // second one is started. The short note lets the test wait for a natural end.
        const QString longNote = silence(_files.filePath(QStringLiteral("long.wav")), 10000);
        const QString shortNote = silence(_files.filePath(QStringLiteral("short.wav")), 200);
        QStringList fetched;
        // Stands in for the download. The id is taken by value because the coroutine still needs
        // it after the co_await, when a reference to the caller's string might be gone. The
        // captured locals are declared before the player and so outlive it.
        VoicePlayer player([&](QString id) -> QCoro::Task<QString> {
            fetched.append(id);
            // The pause makes loading a state that can be observed and interrupted.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            if (id == QLatin1String("missing"))
                throw std::runtime_error("not found");
            co_return id == QLatin1String("long") ? longNote : shortNote;
        });
        QSignalSpy changes(&player, &VoicePlayer::stateChanged);
        QSignalSpy failed(&player, &VoicePlayer::failed);
        using State = VoicePlayer::State;
        // Picks one note's states out of the shared signal, in the order they came. This catches
        // steps that are too short to be seen by asking the player for its state.
        auto states = [&changes](const QString &key) {
            QList<State> seen;
            for (const QList<QVariant> &change : changes) {
                if (change.at(0).toString() == key)
                    seen.append(change.at(1).value<State>());
            }
            return seen;
        };

        player.toggle(QStringLiteral("a"), QStringLiteral("long"));
        // Loading is set within the call itself, so there is no wait here.
        QCOMPARE(player.stateOf(QStringLiteral("a")), State::Loading);
        QTRY_COMPARE(player.stateOf(QStringLiteral("a")), State::Playing);
        // Another note stops the first.
        player.toggle(QStringLiteral("b"), QStringLiteral("short"));
        QCOMPARE(player.stateOf(QStringLiteral("a")), State::Idle);
        QCOMPARE(player.currentKey(), QStringLiteral("b"));
        // Playing to the end returns to idle.
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), State::Idle, 10000);
        QCOMPARE(player.currentKey(), QString());
        // The first note reports Idle exactly once, although it was stopped by the second note and
        // not by a tap.
        QCOMPARE(states(QStringLiteral("a")),
                 (QList<State>{State::Loading, State::Playing, State::Idle}));
        QCOMPARE(states(QStringLiteral("b")),
                 (QList<State>{State::Loading, State::Playing, State::Idle}));

        // A tap while loading stops it; the late download does not play.
        player.toggle(QStringLiteral("a"), QStringLiteral("long"));
        player.toggle(QStringLiteral("a"), QStringLiteral("long"));
        QCOMPARE(player.state(), State::Idle);
        // The condition never holds, so this waits the full 100 ms, well past the 20 ms the
        // abandoned download takes.
        waitUntil([] { return false; }, 100);
        QCOMPARE(player.state(), State::Idle);

        // An empty media id does nothing; a failed download says why.
        player.toggle(QStringLiteral("c"), QString());
        QCOMPARE(player.state(), State::Idle);
        player.toggle(QStringLiteral("d"), QStringLiteral("missing"));
        QTRY_COMPARE(failed.size(), 1);
        // The text is a fixed prefix followed by what() of the exception the download threw.
        QCOMPARE(failed.first().first().toString(), QStringLiteral("语音播放失败：not found"));
        QCOMPARE(player.state(), State::Idle);
        // Neither the empty id nor the tap that stopped loading caused a download. The second
        // "long" shows that the player asks again for a note it has already had.
        QCOMPARE(fetched, (QStringList{"long", "short", "long", "missing"}));
        qputenv("WEXA_AUDIO_SINK", "fakesink");
    }

    void imageViewerZoomsWithinBounds_data()
    {
        // Each number becomes one wheel event of that many notches; negative turns zoom out. A
        // single large event must be limited too, as the row with 20 checks.
        QTest::addColumn<QList<int>>("notches");
        QTest::addColumn<double>("zoom");
        QTest::newRow("fitted") << QList<int>{} << 1.0;
        QTest::newRow("one notch in") << QList<int>{1} << 1.25;
        QTest::newRow("never below fitted") << QList<int>{-3} << 1.0;
        QTest::newRow("in and out") << QList<int>{2, -1} << 1.25;
        QTest::newRow("at most 5 times") << QList<int>{20} << 5.0;
    }
    void imageViewerZoomsWithinBounds()
    {
        QFETCH(QList<int>, notches);
        QFETCH(double, zoom);
        // The picture is twice as wide as high. In a page of 800 by 600 the width limits the fit,
        // so it is shown at 800 by 400.
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::red);
        ImageViewerPage page(image);
        page.resize(800, 600);
        const QPointF anchor(600, 200);
        for (int n : notches) {
            // Wheel events count 120 units for one notch. The event carries the anchor position
            // because zooming is centred on the pointer and not on the page.
            QWheelEvent wheel(anchor, page.mapToGlobal(anchor), {}, QPoint(0, 120 * n), {}, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&page, &wheel);
        }
        QCOMPARE(page.zoom(), zoom);
        // Fitted: 800 wide; the anchor's image point stays under the pointer, edges stay covered.
        QCOMPARE(page.imageRect().width(), 800 * zoom);
        if (zoom > 1.0 && zoom < 5.0)
            QVERIFY(page.imageRect().contains(anchor));
        // At 1.25 around x = 600 the picture spans -150 to 850, so no gap opens at either side.
        QVERIFY(page.imageRect().left() <= 0.0 && page.imageRect().right() >= 800.0);
    }

    void imageViewerPansAndEscCloses()
    {
        QImage image(400, 400, QImage::Format_RGB32);
        image.fill(Qt::blue);
        Navigator navigator;
        navigator.setRoot(new QWidget());
        navigator.resize(600, 600);
        navigator.show();
        auto *page = new ImageViewerPage(image);
        auto pushed = navigator.push(page);
        // The depth counts the pages above the root, so closing the viewer brings it back to 0.
        QCOMPARE(navigator.depth(), 1);

        // Fitted, nothing to pan; zoomed twice, at most half the extra size either way.
        page->panBy(QPointF(50, 50));
        QCOMPARE(page->offset(), QPointF());
        // Zooming about the centre of the page adds no offset of its own, so the drag below can be
        // compared exactly: 40 to the right and 20 up.
        page->zoomBy(2.0, QPointF(300, 300));
        QTest::mousePress(page, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseMove(page, QPoint(340, 280));
        QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(340, 280));
        QCOMPARE(page->offset(), QPointF(40, -20));
        page->panBy(QPointF(1000, 1000));
        // The picture now measures 1200 in a page of 600. Half of the extra 600 is 300, and the
        // pan is held there.
        QCOMPARE(page->offset(), QPointF(300, 300));

        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_COMPARE(navigator.depth(), 0);
    }

    void openWithSystemHandsOverOneFileUrl()
    {
        UrlCatcher catcher;
        // While this is set, file URLs go to the catcher and no program is started.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        // Spaces, quotes, shell characters and Chinese text in one name: the path must arrive as a
        // single URL and must not be split or interpreted on the way.
        const QString name = QStringLiteral("报告 $(touch x); rm -rf ~ & 'a'.pdf");
        QFile file(_files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(openWithSystem(file.fileName()));
        QVERIFY(!openWithSystem(_files.filePath(QStringLiteral("missing.pdf"))));
        // The handler points at a local object, so it is taken back before the function ends.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // One URL after two calls: the missing file was refused before anything was handed over.
        QCOMPARE(catcher.urls.size(), 1);
        QVERIFY(catcher.urls.first().isLocalFile());
        // Converting the URL back gives the exact path, so the encoding in between lost nothing.
        QCOMPARE(catcher.urls.first().toLocalFile(), file.fileName());
    }
};

QTEST_MAIN(MediaTest)
#include "test_media.moc"
