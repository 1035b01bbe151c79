#pragma once

#include "biz/biz_records.h"

#include <QWidget>

#include <functional>

namespace wexa
{

class ChatService;

// One post of the feed: header (number avatar, "Wexa号 N", date, delete icon for own posts),
// text, 96×96 thumbnails, the heart and "评论" buttons, and the comments box.
// Keys: "moment-card", "moment-delete", "moment-like", "moment-comment", "moment-comments",
// "moment-text", "moment-thumb".
class MomentCard : public QWidget
{
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const BizMoment &)> like;
        std::function<void(const BizMoment &)> comment;
        std::function<void(const BizMoment &)> remove;
        std::function<void(const QString &fileId)> openImage;
    };

    MomentCard(ChatService &chat, BizMoment moment, bool mine, Actions actions,
               QWidget *parent = nullptr);

    const BizMoment &moment() const { return _moment; }
    bool isMine() const { return _mine; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    BizMoment _moment;
    bool _mine;
    Actions _actions;
};

} // namespace wexa
