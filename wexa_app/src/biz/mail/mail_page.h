#pragma once

#include "biz/biz_records.h"
#include "biz/kit/biz_list_page.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace wexa
{

class ChatService;

// Both mail boxes, fetched together.
struct MailBoxes {
    QList<BizMail> inbox;
    QList<BizMail> sent;
};

// Internal mail by Wexa number (Discover tile "Wexa邮箱"): inbox, sent box, reading (which
// marks a mail read) and writing.
// Keys: "mail-page", "mail-loading", "mail-tabs", "mail-inbox", "mail-sent", "mail-compose",
// "mail-card" (per mail, with "mail-unread-dot"), the form "mail-form" with "mail-to",
// "mail-subject", "mail-body"; the reading dialog "mail-read".
class MailPage : public BizListPage
{
    Q_OBJECT
public:
    explicit MailPage(ChatService &chat, QWidget *parent = nullptr);

    const QList<BizMail> &inbox() const { return _boxes.inbox; }
    const QList<BizMail> &sent() const { return _boxes.sent; }

    QCoro::Task<void> load() override;
    QCoro::Task<void> open(BizMail mail, bool inInbox);
    // The writing form, then the sent mail.
    QCoro::Task<void> compose();

protected:
    void redraw() override;

private:
    QWidget *_mailCard(const BizMail &mail, bool inInbox);

    MailBoxes _boxes;
};

} // namespace wexa
