/*
 * Shows internal mail in two tabs, inbox and sent, and handles reading and writing it. load()
 * fetches both boxes as one unit into _boxes, and redraw() fills the two lists from there. Opening
 * an unread inbox mail first reports it as read and reloads afterwards; sending a mail switches to
 * the sent tab and reloads. The coroutines may outlive the page, so open() and compose() check a
 * QPointer after their suspensions before they go on using it.
 */
#include "mail_page.h"

#include "biz/kit/card_column.h"
#include "biz/kit/click_card.h"
#include "biz/kit/form_dialog.h"
#include "biz/kit/settle.h"
#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
// Both requests are created before either is awaited, so they can overlap instead of running one
// after the other. The token is taken by value and lives in the coroutine frame, while biz is a
// reference and has to outlive the task.
QCoro::Task<MailBoxes> fetchMailBoxes(BizApi &biz, QString token)
{
    auto inbox = biz.mails(token);
    auto sent = biz.mails(token, true);
    MailBoxes boxes;
    std::exception_ptr failure;
    co_await settle(std::move(inbox), boxes.inbox, failure);
    co_await settle(std::move(sent), boxes.sent, failure);
    // Checked only after both tasks have been awaited. A failure in either box fails the whole
    // fetch, so the caller never receives one box filled and the other silently empty.
    if (failure)
        std::rethrow_exception(failure);
    co_return boxes;
}
} // namespace

MailPage::MailPage(ChatService &chat, QWidget *parent)
    : BizListPage(chat, QStringLiteral("Wexa邮箱"), QStringLiteral("mail-page"),
                  QStringLiteral("mail-loading"), parent)
{
    // The tab order fixes the indexes used elsewhere: redraw() fills list(0) with the inbox and
    // list(1) with sent mail, and compose() switches to tab 1.
    addTabs(QStringLiteral("mail-tabs"), {{QStringLiteral("收件箱"), QStringLiteral("mail-inbox")},
                                          {QStringLiteral("已发送"), QStringLiteral("mail-sent")}});
    setFloatingAction(QStringLiteral("mail-compose"), IconLoader::icon(Icon::Pen, Qt::white),
                      QStringLiteral("写邮件"), [this] { return compose(); });
    start();
}

QCoro::Task<void> MailPage::load()
{
    co_await loadInto(fetchMailBoxes(chat().biz(), token()), _boxes);
}

void MailPage::redraw()
{
    QList<QWidget *> inbox;
    for (const BizMail &mail : std::as_const(_boxes.inbox))
        inbox << _mailCard(mail, true);
    list(0)->setCards(inbox, QStringLiteral("收件箱空空如也"),
                      IconLoader::icon(Icon::Envelope, theme::kHintIcon));
    QList<QWidget *> sent;
    for (const BizMail &mail : std::as_const(_boxes.sent))
        sent << _mailCard(mail, false);
    list(1)->setCards(sent, QStringLiteral("还没有发过邮件"),
                      IconLoader::icon(Icon::Envelope, theme::kHintIcon));
}

QWidget *MailPage::_mailCard(const BizMail &mail, bool inInbox)
{
    // Only inbox mail can count as unread; a sent mail without a read time is not highlighted. The
    // flag then drives the icon, the subject's weight, the dot and the accessible name together.
    const bool unread = inInbox && !mail.readAt;
    auto *card = new ClickCard(QStringLiteral("mail-card"), [this, mail, inInbox] {
        runDetached(open(mail, inInbox), QStringLiteral("mail open failed: "));
    });
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *icon = new QLabel();
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: #E3F2FD; border-radius: 8px;"));
    icon->setPixmap(IconLoader::icon(unread ? Icon::EnvelopeUnread : Icon::Envelope,
                                     QColor(unread ? 0x1E88E5 : 0x64B5F6))
                        .pixmap(22, 22));
    row->addWidget(icon);
    auto *text = new QVBoxLayout();
    text->setSpacing(3);
    auto *subject = textLabel(mail.subject, 15, unread ? 700 : 500);
    // QLabel guesses the format by default, so a subject containing tags could be rendered as rich
    // text instead of shown literally.
    subject->setTextFormat(Qt::PlainText);
    // A label without wrapping asks for its full text width. The explicit minimum lets a long
    // subject shrink rather than stretch the card.
    subject->setMinimumWidth(1);
    text->addWidget(subject);
    text->addWidget(textLabel((inInbox ? QStringLiteral("来自") : QStringLiteral("发给")) +
                                  QStringLiteral(" Wexa号 ") +
                                  QString::number(inInbox ? mail.fromWexaNo : mail.toWexaNo) +
                                  QStringLiteral(" · ") + dateText(mail.createdAt),
                              12, 400, theme::kSecondaryText));
    row->addLayout(text, 1);
    if (unread) {
        auto *dot = new QLabel();
        dot->setObjectName(QStringLiteral("mail-unread-dot"));
        // A radius of half the side length turns the 8 by 8 square into a circle.
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 4px;").arg(theme::kBadge.name()));
        row->addWidget(dot);
    }
    // Weight, icon and dot are purely visual, so the unread state is also put into words for
    // screen readers.
    card->setAccessibleName(mail.subject + (unread ? QStringLiteral("，未读") : QString()));
    return card;
}

QCoro::Task<void> MailPage::open(BizMail mail, bool inInbox)
{
    QPointer<MailPage> self(this);
    // Remembered up front because it decides both whether to report the mail as read and whether
    // to reload at the end. The local copy of the mail does not change in between.
    const bool wasUnread = inInbox && !mail.readAt;
    if (wasUnread) {
        try {
            co_await chat().biz().readMail(token(), mail.id);
        } catch (const std::exception &) {
            // the mail opens anyway
        }
        // Needed only on this path: a mail that was already read gets here without a suspension,
        // so the page cannot have gone away.
        if (!self)
            co_return;
    }
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(
        textLabel((inInbox ? QStringLiteral("来自 Wexa号 ") : QStringLiteral("发给 Wexa号 ")) +
                      QString::number(inInbox ? mail.fromWexaNo : mail.toWexaNo) +
                      QStringLiteral(" · ") + dateText(mail.createdAt),
                  12, 400, theme::kSecondaryText));
    auto *line = new QFrame();
    line->setFrameShape(QFrame::HLine);
    theme::setRole(line, "divider");
    line->setFixedHeight(1);
    column->addWidget(line);
    auto *area = new QScrollArea();
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto *body = textLabel(mail.body, 14);
    body->setObjectName(QStringLiteral("mail-read-body"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    area->setWidget(body);
    // The reading area follows the text up to a cap: a hint of 100 pixels asks for 108, while one
    // of 500 asks for 320 and the rest scrolls.
    area->setMinimumHeight(qMin(body->sizeHint().height() + 8, 320));
    column->addWidget(area);
    // The dialog is not waited for; the list reloads meanwhile.
    runDetached(showNotice(this, QStringLiteral("mail-read"), mail.subject, content,
                           {QStringLiteral("关闭")})
                    .then([](int) {}),
                QStringLiteral("mail dialog failed: "));
    // Fetching again lets the list show the read state the server now holds; mail that was already
    // read or sent changes nothing and skips the request.
    if (wasUnread)
        co_await load();
}

QCoro::Task<void> MailPage::compose()
{
    QPointer<MailPage> self(this);
    FormField to{QStringLiteral("mail-to"), QStringLiteral("收件人 Wexa号")};
    to.number = true;
    const QList<FormField> fields = {
        to, FormField{QStringLiteral("mail-subject"), QStringLiteral("主题")},
        FormField{QStringLiteral("mail-body"), QStringLiteral("正文"), {}, 5}};
    const auto values = co_await askForm(this, QStringLiteral("mail-form"),
                                         QStringLiteral("写邮件"), fields, QStringLiteral("发送"));
    if (!self || !values)
        co_return;
    bool number = false;
    // Letters, empty text and numbers too large for 64 bits clear the flag. Zero and negative
    // numbers do parse, which is why the check below tests the sign as well.
    const qint64 recipient = values->at(0).trimmed().toLongLong(&number);
    const QString subject = values->at(1).trimmed();
    const QString body = values->at(2).trimmed();
    if (!number || recipient <= 0 || subject.isEmpty() || body.isEmpty()) {
        toast(this, QStringLiteral("请填写收件人、主题和正文"));
        co_return;
    }
    try {
        co_await chat().biz().sendMail(token(), recipient, subject, body);
        if (!self)
            co_return;
        // Switches before the reload so that the user is already on the sent list when the new
        // mail arrives there.
        setCurrentTab(1);
        co_await load();
        // Reloading suspends once more, so the earlier check no longer proves that the page
        // exists.
        if (self)
            toast(this, QStringLiteral("已发送"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

} // namespace wexa
