// A voice note from the hold-to-talk recorder to the other side's player, through a real
// wexa-server: the content carries the recorded duration, the peer downloads and plays it.
#include "test_chat_fixture.h"

#include "media/voice_player.h"
#include "media/voice_recorder.h"

#include <QSignalSpy>

#include <nlohmann/json.hpp>

using namespace wexa;
using namespace wexa::testing;

namespace
{

class VoiceNotes : public ChatServiceTest
{
};

TEST_F(VoiceNotes, ARecordedNoteArrivesWithItsDurationAndPlays)
{
    auto [alice, bob, a, b, conv, ready] = openDirectChat();
    ASSERT_TRUE(ready);

    // Held for 1.5 s on the recorder's clock; the tone source fills the file meanwhile.
    qint64 now = 0;
    VoiceRecorder recorder;
    recorder.setClock([&now] { return now; });
    QSignalSpy recorded(&recorder, &VoiceRecorder::recorded);
    recorder.press(100);
    ASSERT_TRUE(waitUntil([&] { return recorder.isRecording(); }));
    waitUntil([] { return false; }, 300);
    now += 1500;
    recorder.release();
    ASSERT_EQ(recorded.size(), 1);
    const QString file = recorded.first().first().toString();
    ASSERT_EQ(recorded.first().at(1).toLongLong(), 1500);
    runTask((*a)->sendVoice(conv, file, 1500), 30000);
    QFile::remove(file);

    // Bob's store holds the note with the duration; his player fetches and plays it to the end.
    std::optional<db::Message> note;
    ASSERT_TRUE(waitUntil([&] {
        for (const db::Message &m : b->messages(conv)) {
            if (m.type == kVoiceMessage)
                note = m;
        }
        return note.has_value();
    }));
    const auto content = nlohmann::json::parse(note->content.toStdString());
    EXPECT_EQ(content.at("duration").get<qint64>(), 1500);
    const QString mediaId = QString::fromStdString(content.at("file_id").get<std::string>());
    ASSERT_FALSE(mediaId.isEmpty());

    VoicePlayer player(**b);
    QSignalSpy changes(&player, &VoicePlayer::stateChanged);
    QSignalSpy failed(&player, &VoicePlayer::failed);
    player.toggle(note->clientMsgId, mediaId);
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 3 || !failed.isEmpty(); }, 20000));
    ASSERT_TRUE(failed.isEmpty()) << failed.first().first().toString().toStdString();
    EXPECT_EQ(changes.at(1).at(1).value<VoicePlayer::State>(), VoicePlayer::State::Playing);
    EXPECT_EQ(player.state(), VoicePlayer::State::Idle);
}

} // namespace
