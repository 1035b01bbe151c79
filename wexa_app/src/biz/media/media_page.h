#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QStackedWidget;

namespace wexa
{

class BizScaffold;
class CardColumn;
class ChatService;

// The shared list of music or video links (Discover tiles "Wexa音乐" and "Wexa视频"): direct
// links play in the app, anything else is copied.
// Keys: "media-page", "media-loading", "media-list", "media-share", per entry "media-card";
// the form "media-form" with "media-title", "media-artist", "media-url".
class MediaPage : public QWidget
{
    Q_OBJECT
public:
    // kind: "music" or "video".
    MediaPage(ChatService &chat, QString kind, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const QList<BizMedia> &links() const { return _links; }

    QCoro::Task<void> load();
    QCoro::Task<void> open(BizMedia media);

private:
    bool _music() const { return _kind == QLatin1String("music"); }
    QCoro::Task<void> _share();
    void _redraw();

    ChatService &_chat;
    QString _kind;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    CardColumn *_list;
    bool _loading = true;
    QList<BizMedia> _links;
};

} // namespace wexa
