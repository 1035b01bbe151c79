/*
 * Connects the conversation screen to the recorder button, the image and video pages, the system
 * opener and the voice player. Most calls are passed straight on. Voice is the exception: a single
 * player is created on first use as a child of the screen's BubbleMedia, and its state changes
 * flow back into that object, from which the bubbles are painted.
 */
#include "media_seam.h"

#include "conversation/bubble_media.h"
#include "media/hold_to_talk_button.h"
#include "media/image_viewer_page.h"
#include "media/open_with_system.h"
#include "media/video_player_page.h"
#include "media/voice_player.h"
#include "ui/transient_message.h"

#include <QPointer>

namespace wexa::media_seam
{

namespace
{
BubbleMedia::VoiceState bubbleStateOf(VoicePlayer::State state)
{
    switch (state) {
    case VoicePlayer::State::Loading:
        return BubbleMedia::VoiceState::loading;
    case VoicePlayer::State::Playing:
        return BubbleMedia::VoiceState::playing;
    case VoicePlayer::State::Idle:
        break;
    }
    return BubbleMedia::VoiceState::idle;
}
} // namespace

QWidget *makeHoldToTalk(QWidget *parent,
                        std::function<void(const QString &path, qint64 durationMs)> onRecorded)
{
    auto *button = new HoldToTalkButton(parent);
    // The button is also the context object, so the callback is dropped together with it.
    QObject::connect(button, &HoldToTalkButton::recorded, button, std::move(onRecorded));
    return button;
}

void showImage(QWidget *context, const QString &path)
{
    openImageViewer(context, path);
}

void playVoice(QWidget *context, ChatService &service, BubbleMedia &media,
               const QString &clientMsgId, const QString &mediaId)
{
    // One player per screen: it lives with the screen's bubble media and stops with it.
    auto *player = media.findChild<VoicePlayer *>(QString(), Qt::FindDirectChildrenOnly);
    if (!player) {
        // Being a child of media is what lets the next call find this player, so the signals are
        // connected just once.
        player = new VoicePlayer(service, &media);
        QObject::connect(player, &VoicePlayer::stateChanged, &media,
                         [media = &media](const QString &key, VoicePlayer::State state) {
                             media->setVoice(key, bubbleStateOf(state));
                         });
        // The player can outlive the widget of the first call, hence the QPointer.
        QObject::connect(player, &VoicePlayer::failed, &media,
                         [context = QPointer<QWidget>(context)](const QString &text) {
                             if (context)
                                 showFailure(context, text);
                         });
    }
    // The message id is the key that stateChanged reports back.
    player->toggle(clientMsgId, mediaId);
}

bool openWithSystem(const QString &path)
{
    return wexa::openWithSystem(path);
}

void playVideo(QWidget *context, const QString &path)
{
    openVideoPlayer(context, path);
}

} // namespace wexa::media_seam
