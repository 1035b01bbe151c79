#include "audio_recorder.h"

#include "audio_settings.h"

#include <QFile>

#include <gst/gst.h>

namespace wexa::platform
{

namespace
{
// How long start() waits for the first sound, and stop() for the file to be completed.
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

} // namespace

struct AudioRecorder::Pipeline {
    GstElement *pipeline = nullptr;

    ~Pipeline()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
};

AudioRecorder::AudioRecorder(QObject *parent) : QObject(parent) {}

AudioRecorder::~AudioRecorder()
{
    cancel();
}

AudioRecorder::StartResult AudioRecorder::start(const QString &path)
{
    if (_pipeline) {
        _error = QStringLiteral("a recording is already running");
        return StartResult::Failed;
    }
    _error.clear();
    if (!initAudio(&_error))
        return StartResult::Failed;

    // The source on its own first: when it cannot open a device there is no microphone.
    GError *err = nullptr;
    GstElement *source =
        gst_parse_bin_from_description(audioSourceDescription().toUtf8().constData(), TRUE, &err);
    if (!source) {
        _error = err ? QString::fromUtf8(err->message) : QStringLiteral("no audio source");
        g_clear_error(&err);
        return StartResult::NoMicrophone;
    }
    g_clear_error(&err);

    auto pipeline = std::make_unique<Pipeline>();
    pipeline->pipeline = gst_pipeline_new("voice-recording");
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *resample = gst_element_factory_make("audioresample", nullptr);
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *encoder = gst_element_factory_make("wavenc", nullptr);
    GstElement *file = gst_element_factory_make("filesink", nullptr);
    if (!convert || !resample || !filter || !encoder || !file) {
        for (GstElement *e : {source, convert, resample, filter, encoder, file}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        _error = QStringLiteral("audio elements missing");
        return StartResult::Failed;
    }
    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate",
                                        G_TYPE_INT, kRecordingSampleRate, "channels", G_TYPE_INT,
                                        kRecordingChannels, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The path is a property, never part of a parsed description.
    g_object_set(file, "location", QFile::encodeName(path).constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline->pipeline), source, convert, resample, filter, encoder, file,
                     nullptr);
    if (!gst_element_link_many(source, convert, resample, filter, encoder, file, nullptr)) {
        _error = QStringLiteral("cannot link the recording pipeline");
        return StartResult::Failed;
    }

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
    if (!message || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        StartResult result = StartResult::NoMicrophone;
        if (!message) {
            _error = change == GST_STATE_CHANGE_FAILURE ? QStringLiteral("cannot start recording")
                                                        : QStringLiteral("no sound arrives");
            if (change == GST_STATE_CHANGE_FAILURE)
                result = StartResult::Failed;
        } else {
            _error = takeError(message);
            GstObject *origin = GST_MESSAGE_SRC(message);
            if (origin != GST_OBJECT(source) &&
                !gst_object_has_as_ancestor(origin, GST_OBJECT(source)))
                result = StartResult::Failed;
            gst_message_unref(message);
        }
        pipeline.reset();
        QFile::remove(path);
        return result;
    }
    gst_message_unref(message);
    _pipeline = std::move(pipeline);
    _path = path;
    return StartResult::Started;
}

bool AudioRecorder::isRecording() const
{
    return _pipeline != nullptr;
}

QString AudioRecorder::stop()
{
    if (!_pipeline)
        return {};
    std::unique_ptr<Pipeline> pipeline = std::move(_pipeline);
    const QString path = std::exchange(_path, QString());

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
    pipeline.reset();
    if (!complete) {
        QFile::remove(path);
        return {};
    }
    return path;
}

void AudioRecorder::cancel()
{
    if (!_pipeline)
        return;
    _pipeline.reset();
    QFile::remove(std::exchange(_path, QString()));
}

QString AudioRecorder::errorString() const
{
    return _error;
}

} // namespace wexa::platform
