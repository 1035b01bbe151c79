#include "audio_recorder.h"

#include "audio_settings.h"
#include "media_workers.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <gst/gst.h>

namespace wexa::platform
{

namespace
{
// How long a start waits for the first sound, and stop() for the file to be completed.
constexpr GstClockTime kStartTimeout = 3 * GST_SECOND;
constexpr GstClockTime kStopTimeout = 5 * GST_SECOND;

QString takeError(GstMessage *message)
{
    GError *err = nullptr;
    gst_message_parse_error(message, &err, nullptr);
    QString text = err ? QString::fromUtf8(err->message) : QStringLiteral("unknown error");
    g_clear_error(&err);
    return text;
}

// The capture source of the setting, as a bin; null (with error) when it cannot be made.
GstElement *makeSource(QString *error)
{
    GError *err = nullptr;
    GstElement *source =
        gst_parse_bin_from_description(audioSourceDescription().toUtf8().constData(), TRUE, &err);
    if (!source && error)
        *error = err ? QString::fromUtf8(err->message) : QStringLiteral("no audio source");
    g_clear_error(&err);
    return source;
}

// source ! audioconvert ! audioresample ! capsfilter ! wavenc ! filesink in a new pipeline that
// takes the source, writing to path when one is given; null (with error, everything freed) when
// an element is missing.
GstElement *assemble(GstElement *source, const QString &path, QString *error)
{
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *resample = gst_element_factory_make("audioresample", nullptr);
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *encoder = gst_element_factory_make("wavenc", nullptr);
    GstElement *file = gst_element_factory_make("filesink", nullptr);
    if (!source || !convert || !resample || !filter || !encoder || !file) {
        for (GstElement *e : {source, convert, resample, filter, encoder, file}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        if (error)
            *error = QStringLiteral("audio elements missing");
        return nullptr;
    }
    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate",
                                        G_TYPE_INT, kRecordingSampleRate, "channels", G_TYPE_INT,
                                        kRecordingChannels, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The path is a property, never part of a parsed description.
    if (!path.isEmpty())
        g_object_set(file, "location", QFile::encodeName(path).constData(), nullptr);
    GstElement *pipeline = gst_pipeline_new("voice-recording");
    gst_bin_add_many(GST_BIN(pipeline), source, convert, resample, filter, encoder, file, nullptr);
    if (!gst_element_link_many(source, convert, resample, filter, encoder, file, nullptr)) {
        gst_object_unref(pipeline);
        if (error)
            *error = QStringLiteral("cannot link the recording pipeline");
        return nullptr;
    }
    return pipeline;
}

} // namespace

// A pipeline and its file, which goes with it unless taken (file cleared).
struct AudioRecorder::Pipeline {
    GstElement *pipeline = nullptr;
    QString file;

    ~Pipeline()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
        if (!file.isEmpty())
            QFile::remove(file);
    }
};

struct AudioRecorder::Launch {
    StartResult result = StartResult::Failed;
    QString error;
    std::shared_ptr<Pipeline> pipeline;
};

QFuture<void> AudioRecorder::warmUp()
{
    static const QFuture<void> done = QtConcurrent::run(&mediaWorkers(), [] {
        if (!initAudio())
            return;
        // Making the elements loads their plug-ins; no device opens before a state change.
        if (GstElement *pipeline = assemble(makeSource(nullptr), QString(), nullptr))
            gst_object_unref(pipeline);
    });
    return done;
}

AudioRecorder::AudioRecorder(QObject *parent) : QObject(parent) {}

AudioRecorder::~AudioRecorder()
{
    cancel();
}

bool AudioRecorder::start(const QString &path)
{
    if (_pipeline || _starting) {
        _error = QStringLiteral("a recording is already running");
        return false;
    }
    _error.clear();
    _starting = true;
    const quint64 attempt = ++_attempt;
    // A cancelled start's pipeline and file go when its answer is dropped.
    QtConcurrent::run(&mediaWorkers(), &AudioRecorder::launch, path)
        .then(this, [this, attempt](Launch launch) {
            // A launch that ended before this continuation was attached would answer inside
            // start(): the answer always comes from the event loop.
            QMetaObject::invokeMethod(
                this,
                [this, attempt, launch = std::move(launch)]() mutable {
                    if (attempt == _attempt)
                        _take(std::move(launch));
                },
                Qt::QueuedConnection);
        });
    return true;
}

void AudioRecorder::_take(Launch launch)
{
    _starting = false;
    if (launch.result != StartResult::Started) {
        _error = launch.error;
        Q_EMIT startFailed(launch.result, _error);
        return;
    }
    _pipeline = std::move(launch.pipeline);
    Q_EMIT started();
}

AudioRecorder::Launch AudioRecorder::launch(const QString &path)
{
    Launch out;
    if (!initAudio(&out.error))
        return out;

    // The source on its own first: when it cannot open a device there is no microphone.
    GstElement *source = makeSource(&out.error);
    if (!source) {
        out.result = StartResult::NoMicrophone;
        return out;
    }
    auto pipeline = std::make_shared<Pipeline>();
    pipeline->pipeline = assemble(source, path, &out.error);
    if (!pipeline->pipeline)
        return out;
    pipeline->file = path;

    // Wait until the pipeline plays (sound reached the file) or fails; stopping earlier can
    // deadlock the state change. A capture source that fails, or delivers nothing, means there
    // is no usable microphone.
    const GstStateChangeReturn change =
        gst_element_set_state(pipeline->pipeline, GST_STATE_PLAYING);
    GstMessage *message = nullptr;
    GstBus *bus = gst_element_get_bus(pipeline->pipeline);
    if (change == GST_STATE_CHANGE_FAILURE) {
        message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    } else {
        const gint64 deadline = g_get_monotonic_time() + GST_TIME_AS_USECONDS(kStartTimeout);
        for (gint64 left = GST_TIME_AS_USECONDS(kStartTimeout); left > 0;
             left = deadline - g_get_monotonic_time()) {
            message = gst_bus_timed_pop_filtered(
                bus, left * GST_USECOND,
                static_cast<GstMessageType>(GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_ERROR));
            if (!message || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                break;
            GstState reached = GST_STATE_NULL;
            gst_message_parse_state_changed(message, nullptr, &reached, nullptr);
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline->pipeline) &&
                reached == GST_STATE_PLAYING)
                break;
            gst_message_unref(message);
            message = nullptr;
        }
    }
    gst_object_unref(bus);
    if (message && GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) {
        gst_message_unref(message);
        out.result = StartResult::Started;
        out.pipeline = std::move(pipeline);
        return out;
    }
    out.result = StartResult::NoMicrophone;
    if (!message) {
        out.error = change == GST_STATE_CHANGE_FAILURE ? QStringLiteral("cannot start recording")
                                                       : QStringLiteral("no sound arrives");
        if (change == GST_STATE_CHANGE_FAILURE)
            out.result = StartResult::Failed;
    } else {
        out.error = takeError(message);
        GstObject *origin = GST_MESSAGE_SRC(message);
        if (origin != GST_OBJECT(source) && !gst_object_has_as_ancestor(origin, GST_OBJECT(source)))
            out.result = StartResult::Failed;
        gst_message_unref(message);
    }
    return out;
}

bool AudioRecorder::isRecording() const
{
    return _pipeline != nullptr;
}

QString AudioRecorder::stop()
{
    if (!_pipeline) {
        cancel();
        return {};
    }
    std::shared_ptr<Pipeline> pipeline = std::move(_pipeline);

    // End of stream lets the encoder write the final header sizes.
    gst_element_send_event(pipeline->pipeline, gst_event_new_eos());
    GstBus *bus = gst_element_get_bus(pipeline->pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, kStopTimeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    bool complete = false;
    if (!message) {
        _error = QStringLiteral("recording did not end");
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        _error = takeError(message);
    } else {
        complete = true;
    }
    if (message)
        gst_message_unref(message);
    if (!complete)
        return {}; // the file goes with the pipeline
    return std::exchange(pipeline->file, QString());
}

void AudioRecorder::cancel()
{
    ++_attempt;
    _starting = false;
    _pipeline.reset();
}

QString AudioRecorder::errorString() const
{
    return _error;
}

} // namespace wexa::platform
