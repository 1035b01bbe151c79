/*
 * Plays a source through a GStreamer playbin and turns its end or failure into Qt signals. play()
 * drops the old pipeline, builds a new one and stores it in _pipeline only when the state change
 * did not fail, so a non-null _pipeline is what counts as playing. The bus handler runs on
 * GStreamer's threads and touches no player state; it queues a call to _onMessage() on the owner's
 * thread, which acts only if the generation still matches.
 */
#include "audio_player.h"

#include "audio_settings.h"

#include <QMetaObject>

#include <gst/gst.h>

namespace wexa::platform
{

namespace
{
enum MessageKind { kEnd, kError };
} // namespace

// The bus handler holds a raw pointer to this struct, so it must stay at one heap address while
// the pipeline lives; moving the unique_ptr does not change that address.
struct AudioPlayer::Pipeline {
    AudioPlayer *owner = nullptr;
    quint64 generation = 0;
    GstElement *playbin = nullptr;

    ~Pipeline()
    {
        if (!playbin)
            return;
        // Stopping joins the streaming threads, so no message is posted after this.
        gst_element_set_state(playbin, GST_STATE_NULL);
        // gst_element_get_bus() returns a new reference, released below. Clearing the handler
        // keeps a bus that outlives the playbin from holding a dangling pointer.
        GstBus *bus = gst_element_get_bus(playbin);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(playbin);
    }
};

AudioPlayer::AudioPlayer(QObject *parent) : QObject(parent) {}

// Defined here because unique_ptr needs the complete Pipeline to delete it. The member goes before
// the QObject base, so the streaming threads have ended while the owner is still a valid QObject.
AudioPlayer::~AudioPlayer() = default;

bool AudioPlayer::play(const QUrl &source)
{
    // Comes before any check, so a play() that fails still ends the previous source.
    stop();
    _error.clear();
    if (!initAudio(&_error))
        return false;
    if (!source.isValid() || source.isEmpty()) {
        _error = QStringLiteral("no source");
        return false;
    }
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->owner = this;
    // With a first source numbered 1 and a second numbered 2, a late message carrying 1 is
    // ignored.
    pipeline->generation = ++_generation;
    pipeline->playbin = gst_element_factory_make("playbin", nullptr);
    if (!pipeline->playbin) {
        _error = QStringLiteral("playbin missing");
        return false;
    }
    GError *err = nullptr;
    // TRUE exposes the unlinked pad of the description on the bin, which playbin needs to connect
    // to it.
    GstElement *sink =
        gst_parse_bin_from_description(audioSinkDescription().toUtf8().constData(), TRUE, &err);
    if (!sink) {
        _error = err ? QString::fromUtf8(err->message) : QStringLiteral("no audio output");
        g_clear_error(&err);
        return false;
    }
    // The parser can return a usable bin and still set an error, so it is freed here too.
    g_clear_error(&err);
    g_object_set(pipeline->playbin, "audio-sink", sink, nullptr);
    // Only the sound of a source is wanted, never a video window.
    GstElement *video = gst_element_factory_make("fakesink", nullptr);
    if (video)
        g_object_set(pipeline->playbin, "video-sink", video, nullptr);
    g_object_set(pipeline->playbin, "uri", source.toEncoded().constData(), nullptr);

    // Messages come from streaming threads: copy what matters and hop to our thread.
    GstBus *bus = gst_element_get_bus(pipeline->playbin);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
            const auto *p = static_cast<const Pipeline *>(data);
            AudioPlayer *self = p->owner;
            const quint64 generation = p->generation;
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_EOS) {
                QMetaObject::invokeMethod(
                    self, [self, generation] { self->_onMessage(generation, kEnd, {}); },
                    Qt::QueuedConnection);
            } else if (type == GST_MESSAGE_ERROR) {
                GError *e = nullptr;
                gst_message_parse_error(message, &e, nullptr);
                const QString text =
                    e ? QString::fromUtf8(e->message) : QStringLiteral("playback error");
                g_clear_error(&e);
                QMetaObject::invokeMethod(
                    self, [self, generation, text] { self->_onMessage(generation, kError, text); },
                    Qt::QueuedConnection);
            }
            // After GST_BUS_DROP the handler owns the message and must release it.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        pipeline.get(), nullptr);
    gst_object_unref(bus);

    // The handler is already in place, as messages may come during this call. On failure the local
    // pipeline is destroyed and _pipeline stays null, so a queued error is ignored and only the
    // return value reports it.
    if (gst_element_set_state(pipeline->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        _error = QStringLiteral("cannot play %1").arg(source.toDisplayString());
        return false;
    }
    _pipeline = std::move(pipeline);
    return true;
}

void AudioPlayer::stop()
{
    // Messages still queued for the old pipeline are told apart by its generation.
    _pipeline.reset();
}

bool AudioPlayer::isPlaying() const
{
    return _pipeline != nullptr;
}

QString AudioPlayer::errorString() const
{
    return _error;
}

void AudioPlayer::_onMessage(quint64 generation, int type, const QString &error)
{
    if (!_pipeline || _pipeline->generation != generation)
        return;
    // Reset before emitting: a slot then sees isPlaying() as false and may call play() without its
    // new pipeline being destroyed here.
    _pipeline.reset();
    if (type == kEnd) {
        Q_EMIT finished();
    } else {
        _error = error;
        Q_EMIT failed(error);
    }
}

} // namespace wexa::platform
