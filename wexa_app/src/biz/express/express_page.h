#pragma once

#include "biz/biz_records.h"
#include "biz/kit/biz_list_page.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace wexa
{

class CardColumn;
class ChatService;

// The user's own list of parcels to follow (Discover tile "我的快递"); a record opens its
// timeline sheet.
// Keys: "express-page", "express-loading", "express-list", "express-add", per record
// "express-card", "express-copy", "express-delete"; the form "express-form" with
// "express-number", "express-carrier", "express-note".
class ExpressPage : public BizListPage
{
    Q_OBJECT
public:
    explicit ExpressPage(ChatService &chat, QWidget *parent = nullptr);

    const QList<BizExpress> &records() const { return _records; }

    QCoro::Task<void> load() override;
    QCoro::Task<void> openTimeline(BizExpress record);
    // The form for a new record, then the record.
    QCoro::Task<void> add();

protected:
    void redraw() override;

private:
    QCoro::Task<void> _delete(BizExpress record);
    QWidget *_recordCard(const BizExpress &record);

    CardColumn *_list;
    QList<BizExpress> _records;
};

// The timeline of one record, as a sheet over the window's bottom: events latest first, adding
// and deleting.
// Keys: "express-timeline", "timeline-list", "timeline-event" (per event, with
// "timeline-delete"), "timeline-input", "timeline-add".
class ExpressTimelineSheet : public QWidget
{
    Q_OBJECT
public:
    ExpressTimelineSheet(ChatService &chat, BizExpress record, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    bool isAdding() const { return _adding; }
    const QList<BizExpressEvent> &events() const { return _events; }

    QCoro::Task<void> load();
    QCoro::Task<void> add();
    QCoro::Task<void> remove(QString eventId);

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _redraw();

    ChatService &_chat;
    BizExpress _record;
    CardColumn *_list;
    QLineEdit *_input;
    QPushButton *_addButton;
    bool _loading = true;
    bool _adding = false;
    QList<BizExpressEvent> _events;
};

} // namespace wexa
