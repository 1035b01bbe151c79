#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QStackedWidget;
class QTabBar;

namespace wexa
{

class BizScaffold;
class CardColumn;
class ChatService;

// Internal mail by Wexa number (Discover tile "Wexa邮箱"): inbox, sent box, reading (which
// marks a mail read) and writing.
// Keys: "mail-page", "mail-loading", "mail-tabs", "mail-inbox", "mail-sent", "mail-compose",
// "mail-card" (per mail, with "mail-unread-dot"), the form "mail-form" with "mail-to",
// "mail-subject", "mail-body"; the reading dialog "mail-read".
class MailPage : public QWidget
{
    Q_OBJECT
public:
    explicit MailPage(ChatService &chat, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const QList<BizMail> &inbox() const { return _inbox; }
    const QList<BizMail> &sent() const { return _sent; }
    int currentTab() const;

    QCoro::Task<void> load();
    QCoro::Task<void> open(BizMail mail, bool inInbox);

private:
    QString _token() const;
    QCoro::Task<void> _compose();
    void _redraw();
    QWidget *_mailCard(const BizMail &mail, bool inInbox);

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    QTabBar *_tabs;
    QStackedWidget *_pages;
    CardColumn *_inboxList;
    CardColumn *_sentList;
    bool _loading = true;
    QList<BizMail> _inbox;
    QList<BizMail> _sent;
};

} // namespace wexa
