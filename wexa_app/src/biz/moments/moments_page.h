#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace wexa
{

class BizScaffold;
class ChatService;

// The "朋友圈" feed: a composer for a text with up to nine pictures, then the posts the server
// lists for this user, newest first, twenty at a time with endless scrolling; likes, comments
// and deleting own posts.
// Keys: "moments-page", "moments-loading", "moments-list", "moments-composer",
// "moments-add-images", "moments-post", "moments-picked", "moments-unpick", "moments-more",
// "moments-end".
class MomentsPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxImages = 9;
    static constexpr int kLoadMoreMargin = 240;

    // The platform's multi-picture chooser; returns the chosen files in order (may throw).
    using ImagePicker = std::function<QStringList(QWidget *parent)>;

    explicit MomentsPage(ChatService &chat, QWidget *parent = nullptr);

    void setImagePicker(ImagePicker picker) { _picker = std::move(picker); }

    const QList<BizMoment> &moments() const { return _moments; }
    const QStringList &pickedImages() const { return _picked; }
    bool isLoading() const { return _loading; }
    bool hasMore() const { return _hasMore; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _loadMore();
    QCoro::Task<void> _post();
    void _pickImages();
    QCoro::Task<void> _like(BizMoment moment);
    QCoro::Task<void> _comment(BizMoment moment);
    QCoro::Task<void> _delete(BizMoment moment);

private:
    QString _token() const;
    bool _mine(const BizMoment &moment) const;
    void _onScroll();
    void _rebuildFeed();
    void _rebuildPicked();
    void _syncComposer();
    QWidget *_buildComposer();

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    QScrollArea *_scroll;
    QVBoxLayout *_feed;
    QWidget *_feedBox;
    QPlainTextEdit *_composer;
    QWidget *_pickedRow;
    QToolButton *_addImages;
    QPushButton *_postButton;
    ImagePicker _picker;

    bool _loading = true;
    bool _posting = false;
    bool _loadingMore = false;
    bool _hasMore = false;
    // Counts the loads of the first page: a fetch started before the latest one is stale.
    int _generation = 0;
    QList<BizMoment> _moments;
    QStringList _picked;
};

} // namespace wexa
