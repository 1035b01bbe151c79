#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace wexa
{

// The players of the shared media pages, on Qt Multimedia (built apart from the rest of the
// app, like the video viewer).

// The dialog "正在播放" for one audio link: slider, position and length, play/pause; waits
// until it closes. Keys: "audio-player", "audio-toggle", "audio-slider", "audio-error".
QCoro::Task<void> playAudio(QWidget *context, BizMedia media);

// A black page that plays one video link, with a copy button after a failure.
// Keys: "video-link-page", "video-link-toggle", "video-link-progress", "video-link-error",
// "video-link-copy".
QWidget *videoLinkPage(BizMedia media);

} // namespace wexa
