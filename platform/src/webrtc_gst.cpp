/*
 * Captures microphone and camera, sends them through a GStreamer webrtcbin pipeline, and plays or
 * delivers what the peer sends. getUserMedia() merely probes the devices; the connection opens
 * them for the call when its pipeline is built, on the first offer, answer or description call.
 * GStreamer calls back on its own threads: results of requests return as futures, while frames and
 * signals reach the Qt objects as queued calls through a mutex-guarded link that is cut at
 * shutdown. Probing and starting can block, so both run on the media workers.
 */
#include "webrtc.h"

#include "audio_settings.h"
#include "media_workers.h"
#include "webrtc_settings.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QLoggingCategory>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace wexa::platform
{

namespace
{
Q_LOGGING_CATEGORY(lcMedia, "wexa.call")

constexpr GstClockTime kProbeTimeout = 3 * GST_SECOND;

// The way back from GStreamer's threads to the object's thread; cut before the object goes.
struct Link {
    std::mutex mutex;
    QObject *target = nullptr;

    // The lock is held until the call is queued, so the target cannot be cut and destroyed between
    // the check and its use. After cut() the call is dropped. Calls already queued vanish with the
    // target, because Qt discards the pending events of a destroyed object.
    template <typename Fn> void post(Fn fn)
    {
        std::lock_guard guard(mutex);
        if (target)
            QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
    }
    // Waits for a post() in progress on another thread. Once it returns, no new call can be queued
    // for the target, so the target may go on to be destroyed. A second call changes nothing.
    void cut()
    {
        std::lock_guard guard(mutex);
        target = nullptr;
    }
};

// Takes over err and frees it, so the caller must not touch it afterwards. A null err gives the
// fallback text.
QString errorText(GError *err, const char *fallback)
{
    QString text = err ? QString::fromUtf8(err->message) : QString::fromUtf8(fallback);
    g_clear_error(&err);
    return text;
}

// Opens a capture source for a moment; the failure in its own words, or nothing when it works.
std::optional<QString> probeSource(const QString &description)
{
    GError *err = nullptr;
    GstElement *pipeline =
        gst_parse_launch_full((description + QStringLiteral(" ! fakesink")).toUtf8().constData(),
                              nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &err);
    if (!pipeline || err || !GST_IS_PIPELINE(pipeline)) {
        // The parser returns a floating reference; it is sunk first, so that the unref releases a
        // normal one.
        if (pipeline)
            gst_object_unref(gst_object_ref_sink(pipeline));
        return errorText(err, "no source");
    }
    std::optional<QString> failure;
    // A refusal does not end the probe yet: the loop still looks for an error message on the bus,
    // whose text is more exact and replaces this one.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        failure = QStringLiteral("cannot open the device");
    GstBus *bus = gst_element_get_bus(pipeline);
    const gint64 deadline = g_get_monotonic_time() + GST_TIME_AS_USECONDS(kProbeTimeout);
    while (true) {
        // The 3 seconds bound the whole probe, not each message. If state changes of single
        // elements have used up 1 second, the next pop waits 2 seconds at most. The clock counts
        // microseconds, the pop nanoseconds.
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0) {
            failure = QStringLiteral("the device delivers nothing");
            break;
        }
        GstMessage *message = gst_bus_timed_pop_filtered(
            bus, left * GST_USECOND,
            static_cast<GstMessageType>(GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_ERROR));
        // Nothing came in the time left; the next pass finds the deadline reached and ends the
        // loop.
        if (!message)
            continue;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError *e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            failure = errorText(e, "device error");
            gst_message_unref(message);
            break;
        }
        GstState reached = GST_STATE_NULL;
        gst_message_parse_state_changed(message, nullptr, &reached, nullptr);
        // The elements inside the pipeline report their state changes too, so the source of the
        // message must be the pipeline itself.
        const bool playing =
            GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline) && reached == GST_STATE_PLAYING;
        gst_message_unref(message);
        if (playing || failure)
            break;
    }
    gst_object_unref(bus);
    // An element has to be back in the NULL state before its last reference goes. This also gives
    // the device back, so that the call can open it later.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return failure;
}

// Copies an RGBx sample into an image. A sample without caps, buffer, size or enough bytes gives a
// null image, which onNewSample() skips.
QImage imageOf(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer)
        return {};
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height))
        return {};
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    QImage image;
    // Four bytes a pixel and no padding between rows: 640 by 480 gives a stride of 2560 and needs
    // 1228800 bytes. A shorter buffer is refused, since QImage would read past its end.
    const qsizetype stride = qsizetype(width) * 4;
    // The QImage constructor only wraps the mapped memory, which the unmap below takes away;
    // copy() gives the image pixels of its own.
    if (width > 0 && height > 0 && map.size >= gsize(stride * height))
        image = QImage(map.data, width, height, stride, QImage::Format_RGBX8888).copy();
    gst_buffer_unmap(buffer, &map);
    return image;
}

// Video frames of an appsink reach a stream on its own thread.
struct FrameSink {
    std::shared_ptr<Link> link;
    std::function<void(const QImage &)> deliver;
};

// Runs on a streaming thread of the pipeline. It reports OK for an unusable frame as well, because
// an error result would stop the stream.
GstFlowReturn onNewSample(GstAppSink *sink, gpointer data)
{
    auto *target = static_cast<FrameSink *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    QImage image = imageOf(sample);
    gst_sample_unref(sample);
    // The queued call carries its own copies of the function and the image, since it runs later,
    // when the FrameSink may already be deleted.
    if (!image.isNull())
        target->link->post([deliver = target->deliver, image] { deliver(image); });
    return GST_FLOW_OK;
}

// The appsink owns the FrameSink and deletes it through the notify function. The deliver function
// may hold a raw pointer to the link's target, as the link drops calls once it is cut.
void attachFrames(GstElement *appsink, std::shared_ptr<Link> link,
                  std::function<void(const QImage &)> deliver)
{
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks,
                               new FrameSink{std::move(link), std::move(deliver)},
                               [](gpointer p) { delete static_cast<FrameSink *>(p); });
}

// The switches of the local media over a connection's pipeline; the capture itself belongs to that
// pipeline. The elements are held between attach() and detach(). Outside that time the setters
// just store the wish, and attach() applies it, so a call muted before it starts begins muted.
class GstLocalStream : public MediaStream
{
public:
    explicit GstLocalStream(bool video) : _video(video) { _link->target = this; }
    ~GstLocalStream() override
    {
        _link->cut();
        detach();
    }

    bool hasAudio() const override { return true; }
    bool hasVideo() const override { return _video; }
    bool audioEnabled() const override { return _audioOn; }
    bool videoEnabled() const override { return _videoOn; }
    void setAudioEnabled(bool on) override
    {
        _audioOn = on;
        if (_volume)
            g_object_set(_volume, "mute", on ? FALSE : TRUE, nullptr);
    }
    void setVideoEnabled(bool on) override
    {
        _videoOn = on;
        if (_balance)
            applyCamera();
    }
    QCoro::Task<void> stop() override
    {
        _link->cut();
        detach();
        co_return;
    }

    // Takes the elements of a connection's pipeline that carry this stream.
    void attach(GstElement *volume, GstElement *balance, GstElement *preview)
    {
        // The volume and balance pointers arrive with a reference that this object now owns and
        // detach() gives back; preview is borrowed. A call without video passes null for balance
        // and preview.
        detach();
        _volume = volume;
        _balance = balance;
        setAudioEnabled(_audioOn);
        if (_balance)
            applyCamera();
        if (preview)
            attachFrames(preview, _link, [this](const QImage &frame) { deliverFrame(frame); });
    }
    void detach()
    {
        // The pointer is cleared along with the release, so a repeated detach() does nothing. That
        // matters because stop(), the destructor and the connection's shutDown() each call it.
        if (_volume)
            gst_object_unref(std::exchange(_volume, nullptr));
        if (_balance)
            gst_object_unref(std::exchange(_balance, nullptr));
    }

private:
    // Camera off sends black frames, so the peer's decoder keeps running.
    void applyCamera()
    {
        // Contrast 1, brightness 0 and saturation 1 leave the picture unchanged; contrast 0 with
        // brightness -1 turns each pixel black.
        g_object_set(_balance, "contrast", _videoOn ? 1.0 : 0.0, "brightness",
                     _videoOn ? 0.0 : -1.0, "saturation", _videoOn ? 1.0 : 0.0, nullptr);
    }

    bool _video;
    bool _audioOn = true;
    bool _videoOn = true;
    GstElement *_volume = nullptr;
    GstElement *_balance = nullptr;
    std::shared_ptr<Link> _link = std::make_shared<Link>();
};

// The peer's media, created with the connection and filled as tracks arrive. The flags and
// counters are atomic because GStreamer's threads write them while the owner reads them.
// hasAudio() or hasVideo() can still turn true after the stream was announced, when the second
// track is decoded later.
class GstRemoteStream : public MediaStream
{
public:
    GstRemoteStream() { _link->target = this; }
    ~GstRemoteStream() override { _link->cut(); }

    bool hasAudio() const override { return _audio; }
    bool hasVideo() const override { return _video; }
    bool audioEnabled() const override { return true; }
    bool videoEnabled() const override { return true; }
    void setAudioEnabled(bool) override {}
    void setVideoEnabled(bool) override {}
    QCoro::Task<void> stop() override
    {
        _link->cut();
        co_return;
    }
    AudioStats audioStats() const override
    {
        return {_audioBuffers.load(), _peakMilli.load() / 1000.0};
    }

    std::atomic<bool> _audio = false;
    std::atomic<bool> _video = false;
    std::atomic<int> _audioBuffers = 0;
    std::atomic<int> _peakMilli = 0;
    std::shared_ptr<Link> _link = std::make_shared<Link>();

    void takeFrame(const QImage &frame) { deliverFrame(frame); }
};

// Runs on a streaming thread for the buffers leaving the meter element, whose caps fix signed
// 16-bit samples. It only reads them; the OK result lets the sound go on to the speaker.
GstPadProbeReturn measureAudio(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *stream = static_cast<GstRemoteStream *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto *samples = reinterpret_cast<const qint16 *>(map.data);
        int peak = 0;
        // Widened to int before abs(), as -32768 has no positive counterpart in 16 bits.
        for (gsize i = 0; i < map.size / 2; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        gst_buffer_unmap(buffer, &map);
        // Stored in thousandths: a peak of 16384 becomes 500, which audioStats() reports as 0.5.
        // The extreme sample -32768 gives exactly 1000, so the result stays within 1.0.
        stream->_peakMilli = peak * 1000 / 32768;
        ++stream->_audioBuffers;
    }
    return GST_PAD_PROBE_OK;
}

struct Reply {
    QString error;
    SessionDescription description;
};

struct Waiter {
    QPromise<Reply> promise;
    const char *field = nullptr; // "offer", "answer" or none
};

// Turns webrtcbin's answer into a Reply and finishes the future. It runs on the thread that
// settles the promise, so an error travels as text and becomes an exception in check(), on the
// awaiting side.
void onPromise(GstPromise *promise, gpointer data)
{
    auto *waiter = static_cast<Waiter *>(data);
    Reply reply;
    // The promise is already settled when this function is called, so the wait returns at once.
    // The structure stays the promise's property and is not freed here.
    const GstStructure *s = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED
                                ? gst_promise_get_reply(promise)
                                : nullptr;
    // Setting a description can succeed without a reply structure, so a missing one counts as an
    // error only where a description was asked for.
    if (!s && waiter->field) {
        reply.error = QStringLiteral("no reply");
    } else if (s && gst_structure_has_field(s, "error")) {
        GError *err = nullptr;
        gst_structure_get(s, "error", G_TYPE_ERROR, &err, nullptr);
        reply.error = errorText(err, "failed");
    } else if (s && waiter->field) {
        GstWebRTCSessionDescription *d = nullptr;
        gst_structure_get(s, waiter->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d, nullptr);
        if (!d) {
            reply.error = QStringLiteral("no description");
        } else {
            // Both the text and the description taken from the structure are copies that belong to
            // this function, hence the two frees.
            gchar *text = gst_sdp_message_as_text(d->sdp);
            reply.description = {QString::fromUtf8(waiter->field), QString::fromUtf8(text)};
            g_free(text);
            gst_webrtc_session_description_free(d);
        }
    }
    waiter->promise.addResult(reply);
    waiter->promise.finish();
}

// Pairs a GStreamer promise with a Qt future. The future is taken before the promise is handed
// out, since the answer may come on another thread as soon as the signal is emitted. A null field
// means that no description is expected back.
std::pair<GstPromise *, QFuture<Reply>> newPromise(const char *field)
{
    auto *waiter = new Waiter;
    waiter->field = field;
    waiter->promise.start();
    QFuture<Reply> future = waiter->promise.future();
    GstPromise *promise = gst_promise_new_with_change_func(
        onPromise, waiter, [](gpointer p) { delete static_cast<Waiter *>(p); });
    return {promise, future};
}

// Drives one webrtcbin pipeline: built on first need, started on a media worker, stopped by
// close() or the destructor, and not built again after that. The static callbacks run on
// GStreamer's threads and queue their signals to the object's own thread.
class GstPeerConnection : public PeerConnection
{
public:
    explicit GstPeerConnection(RtcConfiguration configuration)
        : _configuration(std::move(configuration))
    {
        _link->target = this;
    }
    ~GstPeerConnection() override { shutDown(); }

    void addStream(std::shared_ptr<MediaStream> local) override
    {
        // A stream of another class casts to null and then counts as no local stream. The pipeline
        // reads _local once, when it is built, so the stream must be added before the first call
        // that builds it; on the answering side that is already setRemoteDescription().
        _local = std::dynamic_pointer_cast<GstLocalStream>(local);
    }

    QCoro::Task<SessionDescription> createOffer() override
    {
        // Returns only while the pipeline runs and the connection is open, and throws otherwise,
        // so _rtc is set below.
        co_await build();
        auto [promise, future] = newPromise("offer");
        g_signal_emit_by_name(_rtc, "create-offer", nullptr, promise);
        co_return check(co_await future).description;
    }

    QCoro::Task<SessionDescription> createAnswer() override
    {
        co_await build();
        auto [promise, future] = newPromise("answer");
        g_signal_emit_by_name(_rtc, "create-answer", nullptr, promise);
        co_return check(co_await future).description;
    }

    QCoro::Task<void> setLocalDescription(SessionDescription description) override
    {
        co_await build();
        // Converted before the promise is made: an unreadable text throws here with no request
        // begun.
        GstWebRTCSessionDescription *d = toGst(description);
        auto [promise, future] = newPromise(nullptr);
        g_signal_emit_by_name(_rtc, "set-local-description", d, promise);
        // The signal does not take the description over, so it can be freed before the answer
        // arrives.
        gst_webrtc_session_description_free(d);
        check(co_await future);
    }

    QCoro::Task<void> setRemoteDescription(SessionDescription description) override
    {
        co_await build();
        GstWebRTCSessionDescription *d = toGst(description);
        auto [promise, future] = newPromise(nullptr);
        g_signal_emit_by_name(_rtc, "set-remote-description", d, promise);
        gst_webrtc_session_description_free(d);
        check(co_await future);
    }

    QCoro::Task<void> addIceCandidate(IceCandidate candidate) override
    {
        // Unlike the description calls, a candidate does not build the pipeline; one that comes
        // before it exists is refused.
        if (!_rtc)
            throw MediaError("no connection");
        // webrtcbin takes candidates only once it runs.
        co_await started();
        // A negative index would wrap to a huge media line number.
        if (candidate.sdpMLineIndex.value_or(0) < 0)
            throw MediaError("no such media line");
        const QByteArray line = candidate.candidate.toUtf8();
        // webrtcbin gets just the line index, 0 when the candidate has none; sdpMid is not passed
        // on.
        g_signal_emit_by_name(_rtc, "add-ice-candidate", guint(candidate.sdpMLineIndex.value_or(0)),
                              line.constData());
        co_return;
    }

    QCoro::Task<void> close() override
    {
        shutDown();
        co_return;
    }

private:
    static Reply check(const Reply &reply)
    {
        if (!reply.error.isEmpty())
            throw MediaError(reply.error.toStdString());
        return reply;
    }

    static GstWebRTCSessionDescription *toGst(const SessionDescription &description)
    {
        GstSDPMessage *sdp = nullptr;
        gst_sdp_message_new_from_text(description.sdp.toUtf8().constData(), &sdp);
        if (!sdp)
            throw MediaError("unreadable session description");
        // A type other than "answer" is taken as an offer.
        const GstWebRTCSDPType type = description.type == QLatin1String("answer")
                                          ? GST_WEBRTC_SDP_TYPE_ANSWER
                                          : GST_WEBRTC_SDP_TYPE_OFFER;
        // The new description owns the parsed message, so the caller's single free releases both.
        return gst_webrtc_session_description_new(type, sdp);
    }

    // Writes the pipeline in the parser's text form. build() looks up the names rtc, mic, shutter
    // and preview, so a change of name has to be made in both places. Without a local stream the
    // pipeline is webrtcbin alone and sends nothing.
    QString description() const
    {
        QString d = QStringLiteral("webrtcbin name=rtc bundle-policy=max-bundle ");
        if (!_local)
            return d;
        d += audioSourceDescription() +
             QStringLiteral(" ! audioconvert ! audioresample ! volume name=mic ! queue ! "
                            "opusenc ! rtpopuspay pt=111 ! "
                            "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,"
                            "payload=111 ! rtc. ");
        if (_local->hasVideo()) {
            // The tee splits the camera into two branches. The shutter sits in the sending branch,
            // so switching the video off blackens what the peer sees while the preview goes on
            // showing the camera. The leaky queues drop old frames, so a slow branch does not hold
            // up the other.
            d += videoSourceDescription() +
                 QStringLiteral(" ! videoconvert ! videoscale ! "
                                "videorate ! ") +
                 videoCapsDescription() +
                 QStringLiteral(" ! tee name=camera ! queue max-size-buffers=2 leaky=downstream ! "
                                "videobalance name=shutter ! videoconvert ! "
                                "vp8enc deadline=1 cpu-used=8 keyframe-max-dist=30 threads=1 ! "
                                "rtpvp8pay pt=96 ! "
                                "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,"
                                "payload=96 ! rtc. "
                                "camera. ! queue max-size-buffers=1 leaky=downstream ! "
                                "videoconvert ! video/x-raw,format=RGBx ! "
                                "appsink name=preview max-buffers=1 drop=true sync=false ");
        }
        return d;
    }

    QCoro::Task<void> build()
    {
        // A later caller joins the start already under way instead of building a second pipeline.
        if (_pipeline) {
            co_await started();
            co_return;
        }
        // shutDown() clears _pipeline, so without this check a late call would build a new
        // pipeline for a closed connection.
        if (_closed->load())
            throw MediaError("no connection");
        QString error;
        if (!initAudio(&error))
            throw MediaError(error.toStdString());
        GError *err = nullptr;
        _pipeline = gst_parse_launch_full(description().toUtf8().constData(), nullptr,
                                          GST_PARSE_FLAG_FATAL_ERRORS, &err);
        if (!_pipeline || err) {
            // Clearing the pointer lets a later call try the build again instead of waiting for a
            // start that never began.
            if (_pipeline)
                gst_object_unref(gst_object_ref_sink(std::exchange(_pipeline, nullptr)));
            throw MediaError(errorText(err, "cannot build the call").toStdString());
        }
        // Turns the parser's floating reference into one of this object's own, which shutDown()
        // releases, as it does the one on _rtc below.
        gst_object_ref_sink(_pipeline);
        _rtc = gst_bin_get_by_name(GST_BIN(_pipeline), "rtc");
        if (!_configuration.stunUrls.isEmpty()) {
            // One STUN server per connection: the first of the list.
            QString url = _configuration.stunUrls.first();
            if (url.startsWith(QLatin1String("stun:")) && !url.startsWith(QLatin1String("stun://")))
                url.insert(5, QLatin1String("//"));
            g_object_set(_rtc, "stun-server", url.toUtf8().constData(), nullptr);
        }
        const QStringList addresses = iceLocalAddresses();
        if (!addresses.isEmpty()) {
            GstWebRTCICE *ice = nullptr;
            g_object_get(_rtc, "ice-agent", &ice, nullptr);
            for (const QString &address : addresses) {
                gboolean ok = FALSE;
                g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(),
                                      &ok);
            }
            // Reading the property gave a reference of its own, which has to be returned.
            if (ice)
                gst_object_unref(ice);
        }
        // The handlers are connected before the pipeline starts, so no early candidate, state
        // change or pad is missed.
        g_signal_connect(_rtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), _link.get());
        g_signal_connect(_rtc, "notify::connection-state", G_CALLBACK(onConnectionState),
                         _link.get());
        g_signal_connect(_rtc, "pad-added", G_CALLBACK(onRtcPad), this);
        GstBus *bus = gst_element_get_bus(_pipeline);
        // Nothing polls this bus during the call, so messages are dealt with where they are posted
        // instead of piling up in its queue.
        gst_bus_set_sync_handler(bus, onBusMessage, nullptr, nullptr);
        gst_object_unref(bus);
        if (_local) {
            _local->attach(
                gst_bin_get_by_name(GST_BIN(_pipeline), "mic"),
                gst_bin_get_by_name(GST_BIN(_pipeline), "shutter"), [this]() -> GstElement * {
                    GstElement *preview = gst_bin_get_by_name(GST_BIN(_pipeline), "preview");
                    if (preview)
                        gst_object_unref(preview); // the pipeline keeps it
                    return preview;
                }());
        }
        // Going to playing opens the devices: on a media worker. A connection closed meanwhile
        // stops its pipeline again there, so none is left playing.
        _start = QtConcurrent::run(
            &mediaWorkers(), [pipeline = GST_ELEMENT(gst_object_ref(_pipeline)), closed = _closed] {
                const bool ok =
                    gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
                // shutDown() sets the flag before it stops the pipeline. Either the flag is seen
                // here, or it is set later and shutDown()'s own change to NULL follows this start.
                // In both orders the pipeline ends up stopped.
                if (closed->load())
                    gst_element_set_state(pipeline, GST_STATE_NULL);
                // The task has its own reference because shutDown() may release the connection's
                // one while the devices are still opening.
                gst_object_unref(pipeline);
                return ok;
            });
        co_await started();
    }

    // Waits until the pipeline plays; throws when it could not start or the connection closed.
    QCoro::Task<void> started()
    {
        const QFuture<bool> start = _start;
        if (!start.isFinished())
            co_await start;
        // Checked after the wait, because close() can run while this coroutine is suspended.
        if (!_rtc || _closed->load())
            throw MediaError("no connection");
        if (!start.result())
            throw MediaError("cannot start the call media");
    }

    // The order matters. The flag comes first, for a worker that may still be starting the
    // pipeline; then the link, so nothing more is queued for this object. The change to NULL then
    // stops the streaming threads whose callbacks use this object, and the references go last. A
    // second call finds null pointers and releases nothing twice.
    void shutDown()
    {
        _closed->store(true);
        _link->cut();
        if (_local)
            _local->detach();
        if (_pipeline) {
            gst_element_set_state(_pipeline, GST_STATE_NULL);
            if (_rtc)
                gst_object_unref(std::exchange(_rtc, nullptr));
            gst_object_unref(std::exchange(_pipeline, nullptr));
        }
        // Whoever received the remote stream may keep it longer than the connection; from here on
        // it gets no new frames.
        _remote->_link->cut();
    }

    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer)
    {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError *err = nullptr;
            gst_message_parse_error(message, &err, nullptr);
            qCWarning(lcMedia).noquote() << "call media failed:" << errorText(err, "error");
        }
        // A handler that answers GST_BUS_DROP has to release the message itself.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    static void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data)
    {
        auto *link = static_cast<Link *>(data);
        IceCandidate c{QString::fromUtf8(candidate), std::nullopt, int(mline)};
        // Locked by hand rather than through post(), because the call needs the target as a
        // GstPeerConnection. The cast holds, as the constructor is what stored the pointer in this
        // link.
        std::lock_guard guard(link->mutex);
        if (auto *self = static_cast<GstPeerConnection *>(link->target))
            QMetaObject::invokeMethod(
                self, [self, c] { Q_EMIT self->localCandidate(c); }, Qt::QueuedConnection);
    }

    static void onConnectionState(GstElement *rtc, GParamSpec *, gpointer data)
    {
        auto *link = static_cast<Link *>(data);
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        // The notification carries no value, so the state is read back from the element. When two
        // changes follow closely, the first call may already see the second state.
        g_object_get(rtc, "connection-state", &state, nullptr);
        PeerConnectionState mapped = PeerConnectionState::New;
        switch (state) {
        case GST_WEBRTC_PEER_CONNECTION_STATE_NEW:
            mapped = PeerConnectionState::New;
            break;
        case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
            mapped = PeerConnectionState::Connecting;
            break;
        case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
            mapped = PeerConnectionState::Connected;
            break;
        case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
            mapped = PeerConnectionState::Disconnected;
            break;
        case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
            mapped = PeerConnectionState::Failed;
            break;
        case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
            mapped = PeerConnectionState::Closed;
            break;
        }
        std::lock_guard guard(link->mutex);
        if (auto *self = static_cast<GstPeerConnection *>(link->target))
            QMetaObject::invokeMethod(
                self, [self, mapped] { Q_EMIT self->stateChanged(mapped); }, Qt::QueuedConnection);
    }

    // A track of the peer: decode it, then sound to the speaker and pictures to the stream.
    static void onRtcPad(GstElement *, GstPad *pad, gpointer data)
    {
        // Sink pads belong to the tracks being sent; the peer's media comes out of source pads.
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        auto *self = static_cast<GstPeerConnection *>(data);
        GstElement *decode = gst_element_factory_make("decodebin", nullptr);
        if (!decode)
            return;
        // decodebin adds its output pad once it knows the format, so the chain is continued in
        // onDecodedPad().
        g_signal_connect(decode, "pad-added", G_CALLBACK(onDecodedPad), self);
        gst_bin_add(GST_BIN(self->_pipeline), decode);
        // An element added to a running pipeline does not start by itself; it has to be brought to
        // its parent's state.
        gst_element_sync_state_with_parent(decode);
        GstPad *sink = gst_element_get_static_pad(decode, "sink");
        gst_pad_link(pad, sink);
        gst_object_unref(sink);
    }

    static void onDecodedPad(GstElement *, GstPad *pad, gpointer data)
    {
        auto *self = static_cast<GstPeerConnection *>(data);
        GstCaps *caps = gst_pad_get_current_caps(pad);
        // With no format fixed yet, the query tells what the pad can carry, which is enough to
        // tell sound from pictures.
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const QString kind =
            QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
        gst_caps_unref(caps);
        const bool audio = kind.startsWith(QLatin1String("audio"));
        const bool video = kind.startsWith(QLatin1String("video"));
        if (!audio && !video)
            return;
        const QString description =
            audio ? QStringLiteral("queue ! audioconvert ! audioresample ! "
                                   "capsfilter name=meter caps=audio/x-raw,format=S16LE ! ") +
                        audioSinkDescription()
                  : QStringLiteral("queue max-size-buffers=2 leaky=downstream ! videoconvert ! "
                                   "video/x-raw,format=RGBx ! "
                                   "appsink name=remote max-buffers=1 drop=true sync=false");
        GError *err = nullptr;
        // TRUE gives the bin a ghost pad for its open end, which is the "sink" pad linked below.
        GstElement *bin =
            gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &err);
        if (!bin) {
            qCWarning(lcMedia).noquote() << "remote media failed:" << errorText(err, "error");
            return;
        }
        // The parser can return a bin together with an error it recovered from, and that error
        // still has to be freed.
        g_clear_error(&err);
        GstRemoteStream *remote = self->_remote.get();
        if (audio) {
            remote->_audio = true;
            GstElement *meter = gst_bin_get_by_name(GST_BIN(bin), "meter");
            GstPad *src = gst_element_get_static_pad(meter, "src");
            // Placed before the bin is linked, so the count starts with the first buffer.
            gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, measureAudio, remote, nullptr);
            gst_object_unref(src);
            gst_object_unref(meter);
        } else {
            remote->_video = true;
            GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "remote");
            attachFrames(sink, remote->_link, [remote](const QImage &f) { remote->takeFrame(f); });
            gst_object_unref(sink);
        }
        gst_bin_add(GST_BIN(self->_pipeline), bin);
        gst_element_sync_state_with_parent(bin);
        GstPad *sink = gst_element_get_static_pad(bin, "sink");
        gst_pad_link(pad, sink);
        gst_object_unref(sink);
        // Each decoded track queues this call, but the signal goes out once, as sound and pictures
        // share one stream. _announced is used on the object's thread alone and needs no lock.
        self->_link->post([self] {
            if (!self->_announced) {
                self->_announced = true;
                Q_EMIT self->remoteStream(self->_remote);
            }
        });
    }

    RtcConfiguration _configuration;
    std::shared_ptr<GstLocalStream> _local;
    std::shared_ptr<GstRemoteStream> _remote = std::make_shared<GstRemoteStream>();
    std::shared_ptr<Link> _link = std::make_shared<Link>();
    GstElement *_pipeline = nullptr;
    GstElement *_rtc = nullptr;
    // The pipeline's change to playing, on a media worker.
    QFuture<bool> _start;
    // Shared with the start task, which can outlive this object.
    std::shared_ptr<std::atomic<bool>> _closed = std::make_shared<std::atomic<bool>>(false);
    bool _announced = false;
};

// Keeps no state: the streams and connections it hands out work without it.
class GstWebRtcEngine : public WebRtcEngine
{
public:
    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(bool video) override
    {
        // Opening the devices takes up to the probe's time-out each: on a media worker, so the
        // screen keeps painting its state meanwhile.
        const std::optional<QString> failure =
            co_await QtConcurrent::run(&mediaWorkers(), [video]() -> std::optional<QString> {
                QString error;
                if (!initAudio(&error))
                    return error;
                if (const auto failure = probeSource(audioSourceDescription())) {
                    // The log keeps the technical reason, while the caller gets one fixed text
                    // whatever went wrong with the device.
                    qCInfo(lcMedia).noquote() << "microphone failed:" << *failure;
                    return QStringLiteral("未检测到麦克风");
                }
                if (video) {
                    // The camera is tried after the microphone has passed, so when both fail the
                    // microphone is the one reported.
                    if (const auto failure = probeSource(videoSourceDescription())) {
                        qCInfo(lcMedia).noquote() << "camera failed:" << *failure;
                        return QStringLiteral("未检测到摄像头");
                    }
                }
                return std::nullopt;
            });
        if (failure)
            throw MediaError(failure->toStdString());
        // Created after the wait, back on the caller's thread, which thereby owns the stream. The
        // probes have closed the devices again; the connection's build() reopens them.
        co_return std::make_shared<GstLocalStream>(video);
    }

    QCoro::Task<std::shared_ptr<PeerConnection>>
    createPeerConnection(RtcConfiguration configuration) override
    {
        QString error;
        if (!initAudio(&error))
            throw MediaError(error.toStdString());
        // Looked up now, so that a missing plug-in is reported here and not at the first offer.
        GstElementFactory *factory = gst_element_factory_find("webrtcbin");
        if (!factory)
            throw MediaError("webrtcbin missing");
        gst_object_unref(factory);
        co_return std::make_shared<GstPeerConnection>(std::move(configuration));
    }
};
} // namespace

std::unique_ptr<WebRtcEngine> createWebRtcEngine()
{
    return std::make_unique<GstWebRtcEngine>();
}

} // namespace wexa::platform
