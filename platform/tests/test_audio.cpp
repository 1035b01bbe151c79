// Recording and playback through the audio setting: the test source and a fake sink. The
// process starts with an empty GStreamer registry, as on a machine that never ran GStreamer.
#include "audio_player.h"
#include "audio_recorder.h"
#include "media_workers.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace wexa::platform;
using wexa::testing::waitUntil;

namespace
{

// A registry file that does not exist yet: the first use of GStreamer in this process scans
// every plug-in, which is what the first voice note on a new machine meets.
class ColdRegistry : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        qputenv("GST_REGISTRY", QFile::encodeName(_dir.filePath(QStringLiteral("registry.bin"))));
    }

private:
    QTemporaryDir _dir;
};
[[maybe_unused]] auto *const coldRegistry = ::testing::AddGlobalTestEnvironment(new ColdRegistry);

// Starts a recording and waits for its answer.
AudioRecorder::StartResult startAndWait(AudioRecorder &recorder, const QString &path)
{
    QSignalSpy started(&recorder, &AudioRecorder::started);
    QSignalSpy failed(&recorder, &AudioRecorder::startFailed);
    if (!recorder.start(path))
        return AudioRecorder::StartResult::Failed;
    waitUntil([&] { return !started.isEmpty() || !failed.isEmpty(); }, 10000);
    if (!started.isEmpty())
        return AudioRecorder::StartResult::Started;
    return failed.isEmpty() ? AudioRecorder::StartResult::Failed
                            : failed.first().first().value<AudioRecorder::StartResult>();
}

struct WavInfo {
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    qint64 dataBytes = -1;
    qint64 durationMs() const
    {
        const qint64 frameBytes = qint64(channels) * bitsPerSample / 8;
        return frameBytes && sampleRate ? dataBytes * 1000 / (frameBytes * sampleRate) : -1;
    }
};

// Reads the chunks of a RIFF/WAVE file; dataBytes is -1 when there is no data chunk.
WavInfo readWav(const QString &path)
{
    QFile file(path);
    WavInfo info;
    if (!file.open(QIODevice::ReadOnly))
        return info;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE")
        return info;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const char *body = bytes.constData() + at + 8;
        if (id == "fmt " && size >= 16) {
            info.format = qFromLittleEndian<quint16>(body);
            info.channels = qFromLittleEndian<quint16>(body + 2);
            info.sampleRate = static_cast<int>(qFromLittleEndian<quint32>(body + 4));
            info.bitsPerSample = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data") {
            // The header must tell the real length, not a placeholder.
            info.dataBytes = std::min<qint64>(size, bytes.size() - at - 8);
            if (size != info.dataBytes)
                info.dataBytes = -2;
        }
        at += 8 + size + (size & 1);
    }
    return info;
}

// A WAV of silence: 16-bit stereo at 44,100 Hz.
void writeSilence(const QString &path, int ms)
{
    const quint32 dataBytes = quint32(44100) * 4 * ms / 1000;
    QByteArray header;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        header.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        header.append(b, 2);
    };
    header.append("RIFF");
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    header.append("data");
    u32(dataBytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header);
    file.write(QByteArray(static_cast<qsizetype>(dataBytes), '\0'));
}

class AudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("WEXA_AUDIO_SOURCE", "audiotestsrc is-live=true");
        qputenv("WEXA_AUDIO_SINK", "fakesink");
    }
    void TearDown() override
    {
        qunsetenv("WEXA_AUDIO_SOURCE");
        qunsetenv("WEXA_AUDIO_SINK");
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
};

TEST_F(AudioTest, RecordsAStereoWavAsLongAsTheRecording)
{
    // As the app does after sign-in: the audio system loads off the caller's thread, so that
    // the first press meets a warm registry.
    const QFuture<void> warm = AudioRecorder::warmUp();
    EXPECT_TRUE(waitUntil([&] { return warm.isFinished(); }, 60000));

    AudioRecorder recorder;
    const QString file = path("note.wav");
    QElapsedTimer held;
    held.start();
    ASSERT_EQ(startAndWait(recorder, file), AudioRecorder::StartResult::Started)
        << recorder.errorString().toStdString();
    EXPECT_TRUE(recorder.isRecording());
    // A second recording cannot start over the first.
    EXPECT_FALSE(recorder.start(path("other.wav")));
    waitUntil([&] { return held.elapsed() >= 700; }, 5000);
    const QString result = recorder.stop();
    const qint64 heldMs = held.elapsed();
    ASSERT_EQ(result, file) << recorder.errorString().toStdString();
    EXPECT_FALSE(recorder.isRecording());

    const WavInfo wav = readWav(file);
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sampleRate, 44100);
    EXPECT_EQ(wav.bitsPerSample, 16);
    // The sound covers the time held, less what a warm start takes (a cold one loses hundreds
    // of milliseconds to the plug-in scan).
    EXPECT_LE(wav.durationMs(), heldMs + 50);
    EXPECT_GE(wav.durationMs(), heldMs - 150);
}

TEST_F(AudioTest, CancelDeletesTheFile)
{
    const QString file = path("dropped.wav");
    {
        AudioRecorder recorder;
        ASSERT_EQ(startAndWait(recorder, file), AudioRecorder::StartResult::Started);
        recorder.cancel();
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(recorder.stop().isEmpty());
    }
    {
        // A recorder that goes away while recording drops its file too.
        AudioRecorder recorder;
        ASSERT_EQ(startAndWait(recorder, file), AudioRecorder::StartResult::Started);
    }
    EXPECT_FALSE(QFile::exists(file));
    {
        // A start cancelled before its answer leaves no file and reports nothing.
        AudioRecorder recorder;
        QSignalSpy started(&recorder, &AudioRecorder::started);
        ASSERT_TRUE(recorder.start(file));
        EXPECT_TRUE(recorder.isStarting());
        recorder.cancel();
        EXPECT_FALSE(recorder.isStarting());
        mediaWorkers().waitForDone();
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(file); }, 5000));
        EXPECT_TRUE(started.isEmpty());
        EXPECT_FALSE(recorder.isRecording());
    }
}

TEST_F(AudioTest, ASourceThatCannotOpenMeansNoMicrophone)
{
    const char *sources[] = {
        "nosuchaudiosource",               // no such element
        "osssrc device=/nonexistent/dsp",  // a device that is not there
        "pulsesrc server=/nonexistent/pa", // a sound server that is not there
        "appsrc",                          // a source that never delivers
    };
    for (const char *description : sources) {
        SCOPED_TRACE(description);
        qputenv("WEXA_AUDIO_SOURCE", description);
        AudioRecorder recorder;
        const QString file = path("none.wav");
        EXPECT_EQ(startAndWait(recorder, file), AudioRecorder::StartResult::NoMicrophone);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST_F(AudioTest, TheCallersEventLoopRunsWhileTheMicrophoneOpens)
{
    // A source that never delivers holds the start for its whole time-out.
    qputenv("WEXA_AUDIO_SOURCE", "appsrc");
    AudioRecorder recorder;
    QSignalSpy failed(&recorder, &AudioRecorder::startFailed);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    ASSERT_TRUE(recorder.start(path("late.wav")));
    EXPECT_TRUE(recorder.isStarting());
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }, 10000));
    // The start waited about 3 s; the caller's timer went on firing meanwhile.
    EXPECT_GT(ticks, 20);
    EXPECT_FALSE(recorder.isStarting());
    EXPECT_EQ(failed.first().first().value<AudioRecorder::StartResult>(),
              AudioRecorder::StartResult::NoMicrophone);
}

TEST_F(AudioTest, PlayerPlaysToTheEndAndReportsIt)
{
    const QString file = path("silence.wav");
    writeSilence(file, 300);
    AudioPlayer player;
    QSignalSpy finished(&player, &AudioPlayer::finished);
    QSignalSpy failed(&player, &AudioPlayer::failed);
    ASSERT_TRUE(player.play(QUrl::fromLocalFile(file))) << player.errorString().toStdString();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(waitUntil([&] { return finished.size() == 1; }, 10000));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(failed.isEmpty());

    // A file that cannot be played fails instead of finishing.
    QFile junk(path("junk.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a sound");
    junk.close();
    const bool started = player.play(QUrl::fromLocalFile(junk.fileName()));
    if (started) {
        EXPECT_TRUE(waitUntil([&] { return failed.size() == 1; }, 10000));
    }
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(finished.size(), 1);
}

TEST_F(AudioTest, StoppingOnePlaybackForAnotherReportsOnlyTheSecond)
{
    const QString file = path("silence.wav");
    writeSilence(file, 200);
    AudioPlayer player;
    QSignalSpy finished(&player, &AudioPlayer::finished);
    ASSERT_TRUE(player.play(QUrl::fromLocalFile(file)));
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    ASSERT_TRUE(player.play(QUrl::fromLocalFile(file)));
    EXPECT_TRUE(waitUntil([&] { return finished.size() == 1; }, 10000));
    // Nothing late from the stopped one.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(finished.size(), 1);
}

} // namespace
