#pragma once

#include "biz/biz_records.h"
#include "biz/kit/biz_list_page.h"

namespace wexa
{

// The shared list of music or video links (Discover tiles "Wexa音乐" and "Wexa视频"): direct
// links play in the app, anything else is copied.
// Keys: "media-page", "media-loading", "media-list", "media-share", per entry "media-card";
// the form "media-form" with "media-title", "media-artist", "media-url".
class MediaPage : public BizListPage
{
    Q_OBJECT
public:
    // kind: "music" or "video".
    MediaPage(ChatService &chat, QString kind, QWidget *parent = nullptr);

    const QList<BizMedia> &links() const { return _links; }

    QCoro::Task<void> load() override;
    QCoro::Task<void> open(BizMedia media);

private:
    bool _music() const { return _kind == QLatin1String("music"); }
    QCoro::Task<void> _share();
    void redraw() override;

    QString _kind;
    QList<BizMedia> _links;
};

} // namespace wexa
