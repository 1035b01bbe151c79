/*
 * Two widgets for parcels: a page that lists the records, and a sheet with the tracking events of
 * one record, entered by hand. The page changes records on the server and then calls load();
 * redraw() turns _records into cards, and a click on a card opens the sheet. The sheet keeps its
 * own _events and the flags _loading and _adding, from which _redraw() rebuilds its contents, so a
 * change of state must be followed by _redraw(). Coroutines that touch their widget after a wait
 * hold a QPointer, as it may be gone by then.
 */
#include "express_page.h"

#include "biz/kit/bottom_sheet.h"
#include "biz/kit/card_column.h"
#include "biz/kit/click_card.h"
#include "biz/kit/form_dialog.h"
#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
QToolButton *iconButton(const QIcon &icon, const QString &tooltip, const QString &key)
{
    auto *button = new QToolButton();
    button->setObjectName(key);
    button->setIcon(icon);
    button->setToolTip(tooltip);
    // The button has an icon and no text, so screen readers need the tooltip's words as its name.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

ExpressPage::ExpressPage(ChatService &chat, QWidget *parent)
    : BizListPage(chat, QStringLiteral("我的快递"), QStringLiteral("express-page"),
                  QStringLiteral("express-loading"), parent),
      _list(addList(QStringLiteral("express-list")))
{
    // The action returns the task of add() to the base class instead of detaching it, unlike the
    // card handlers below.
    setFloatingAction(QStringLiteral("express-add"), IconLoader::icon(Icon::Plus, Qt::white),
                      QStringLiteral("添加快递"), [this] { return add(); });
    // Starts the page once _list, which redraw() fills, and the add button are in place.
    start();
}

QCoro::Task<void> ExpressPage::load()
{
    co_await loadInto(chat().biz().expressRecords(token()), _records);
}

void ExpressPage::redraw()
{
    QList<QWidget *> cards;
    for (const BizExpress &record : std::as_const(_records))
        cards << _recordCard(record);
    // The note's colours are plain 0xRRGGBB numbers; QColor ignores the alpha byte of such a
    // number, so both are opaque.
    _list->setCards(
        cards, QStringLiteral("还没有快递记录"), IconLoader::icon(Icon::Truck, theme::kHintIcon),
        {infoNote(QStringLiteral("点击记录可手动登记物流轨迹；自动查询接口将在正式版接入。"),
                  QColor(0xFFF8E1), QColor(0xF57C00))});
}

// Each handler captures its own copy of the record, so it stays valid when a load replaces
// _records. The copy and delete buttons lie inside the clickable card; a QToolButton accepts the
// mouse press itself, so pressing one does not pass the event on to the card.
QWidget *ExpressPage::_recordCard(const BizExpress &record)
{
    auto *card = new ClickCard(QStringLiteral("express-card"), [this, record] {
        runDetached(openTimeline(record), QStringLiteral("express timeline failed: "));
    });
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 8, 12);
    row->setSpacing(12);
    auto *icon = new QLabel();
    icon->setPixmap(IconLoader::icon(Icon::Truck, theme::kBrandGreen).pixmap(28, 28));
    row->addWidget(icon);
    auto *text = new QVBoxLayout();
    text->setSpacing(3);
    auto *title = textLabel(record.carrier + QStringLiteral("  ") + record.trackingNo, 15, 600);
    // Carrier and number are typed by the user, so markup in them is shown literally.
    title->setTextFormat(Qt::PlainText);
    text->addWidget(title);
    text->addWidget(textLabel((record.note.isEmpty() ? QStringLiteral("无备注") : record.note) +
                                  QStringLiteral(" · ") + dateText(record.createdAt),
                              12, 400, theme::kSecondaryText));
    row->addLayout(text, 1);
    auto *copy = iconButton(IconLoader::icon(Icon::Copy, theme::kSecondaryText),
                            QStringLiteral("复制单号"), QStringLiteral("express-copy"));
    connect(copy, &QToolButton::clicked, this, [this, record] {
        QGuiApplication::clipboard()->setText(record.trackingNo);
        toast(this, QStringLiteral("单号已复制"));
    });
    row->addWidget(copy);
    auto *remove = iconButton(IconLoader::icon(Icon::Delete, theme::kSecondaryText),
                              QStringLiteral("删除"), QStringLiteral("express-delete"));
    connect(remove, &QToolButton::clicked, this, [this, record] {
        runDetached(_delete(record), QStringLiteral("express delete failed: "));
    });
    row->addWidget(remove);
    return card;
}

// Asks for the three fields and reads them back by position: 0 number, 1 carrier, 2 note. A
// successful save is followed by a full load() rather than a card added by hand; a failed one
// leaves the list as it was and shows the error.
QCoro::Task<void> ExpressPage::add()
{
    QPointer<ExpressPage> self(this);
    const QList<FormField> fields = {
        FormField{QStringLiteral("express-number"), QStringLiteral("快递单号")},
        FormField{QStringLiteral("express-carrier"), QStringLiteral("快递公司")},
        FormField{QStringLiteral("express-note"), QStringLiteral("备注（选填）")}};
    const auto values =
        co_await askForm(this, QStringLiteral("express-form"), QStringLiteral("添加快递"), fields,
                         QStringLiteral("保存"));
    if (!self || !values)
        co_return;
    const QString number = values->at(0).trimmed();
    const QString carrier = values->at(1).trimmed();
    // Tested after trimming, so a field holding nothing but spaces counts as empty. The note is
    // optional and may be sent empty.
    if (number.isEmpty() || carrier.isEmpty()) {
        toast(this, QStringLiteral("请填写单号与快递公司"));
        co_return;
    }
    try {
        co_await chat().biz().addExpress(token(), number, carrier, values->at(2).trimmed());
        if (self)
            co_await load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// The record is a copy because the confirmation and the request both wait, and _records may be
// replaced meanwhile.
QCoro::Task<void> ExpressPage::_delete(BizExpress record)
{
    QPointer<ExpressPage> self(this);
    const bool confirmed = co_await confirmAction(
        this, QStringLiteral("删除记录"), QStringLiteral("删除后不可恢复：") + record.trackingNo,
        QStringLiteral("确定"), true);
    // The page may have been closed while the question was open, so it is tested along with the
    // answer.
    if (!self || !confirmed)
        co_return;
    try {
        co_await chat().biz().deleteExpress(token(), record.id);
        if (self)
            co_await load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// The sheet gets its own copy of the record and begins loading events in its constructor, before
// it is shown. The page is not reloaded afterwards, since its cards show nothing taken from the
// events.
QCoro::Task<void> ExpressPage::openTimeline(BizExpress record)
{
    auto *sheet = new ExpressTimelineSheet(chat(), record);
    co_await showBottomSheet(this, sheet);
}

ExpressTimelineSheet::ExpressTimelineSheet(ChatService &chat, BizExpress record, QWidget *parent)
    : QWidget(parent), _chat(chat), _record(std::move(record)),
      _list(new CardColumn(QStringLiteral("timeline-list"))), _input(new QLineEdit()),
      _addButton(new QPushButton(QStringLiteral("添加")))
{
    setObjectName(QStringLiteral("express-timeline"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(6);
    auto *title = textLabel(_record.carrier + QStringLiteral("  ") + _record.trackingNo, 16, 600);
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    column->addWidget(textLabel(_record.note.isEmpty() ? QStringLiteral("物流轨迹") : _record.note,
                                12, 400, theme::kSecondaryText));
    // With a fixed height the sheet keeps its size as events come and go.
    _list->setFixedHeight(320);
    _list->setEndSpace(8);
    _list->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    column->addWidget(_list);
    auto *row = new QHBoxLayout();
    _input->setObjectName(QStringLiteral("timeline-input"));
    _input->setPlaceholderText(QStringLiteral("如：已揽收 / 到达海口转运中心"));
    _input->setMaxLength(200);
    row->addWidget(_input, 1);
    _addButton->setObjectName(QStringLiteral("timeline-add"));
    theme::setRole(_addButton, "primary");
    row->addWidget(_addButton);
    column->addLayout(row);
    connect(_addButton, &QPushButton::clicked, this,
            [this] { runDetached(add(), QStringLiteral("timeline add failed: ")); });
    // Enter does the same as the button; add() itself turns away a second call while one is
    // running.
    connect(_input, &QLineEdit::returnPressed, this,
            [this] { runDetached(add(), QStringLiteral("timeline add failed: ")); });
    // Draws the state before the first answer; load() draws again when it has one. Both calls come
    // last because they use the widgets built above.
    _redraw();
    runDetached(load(), QStringLiteral("timeline load failed: "));
}

// Escape emits closed() and leaves the closing to whoever shows the sheet. Other keys go to
// QWidget, which ignores them so that they travel on to the parent.
void ExpressTimelineSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        Q_EMIT closed();
    else
        QWidget::keyPressEvent(event);
}

// Fetches the events and redraws on success and on failure alike. Errors are caught and shown
// here, so add(), which awaits this, does not report the same failure a second time.
QCoro::Task<void> ExpressTimelineSheet::load()
{
    QPointer<ExpressTimelineSheet> self(this);
    try {
        auto events = co_await _chat.biz().expressEvents(_chat.session().accessToken, _record.id);
        if (!self)
            co_return;
        _events = std::move(events);
        _loading = false;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // Cleared after a failure too, otherwise the loading view would stay. _events keeps what
        // it held before.
        _loading = false;
        toast(this, apiError(e));
    }
    _redraw();
}

QCoro::Task<void> ExpressTimelineSheet::add()
{
    const QString text = _input->text().trimmed();
    // The button is disabled during a request but the input is not, so this flag is what stops a
    // second Enter from sending the text twice.
    if (text.isEmpty() || _adding)
        co_return;
    QPointer<ExpressTimelineSheet> self(this);
    // Set before _redraw(), which reads it to disable the button and change its text.
    _adding = true;
    _redraw();
    try {
        co_await _chat.biz().addExpressEvent(_chat.session().accessToken, _record.id, text);
        if (!self)
            co_return;
        // Cleared once the server has accepted the text; after an error it stays in the input for
        // another try.
        _input->clear();
        co_await load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
    // Reached after success and after an error, so the button comes back in both cases. The test
    // is repeated because the sheet may have been destroyed during load() or the failed request.
    if (!self)
        co_return;
    _adding = false;
    // The redraw inside load() ran while _adding was still true, so another one is needed to
    // restore the button.
    _redraw();
}

// The id is taken by value: a redraw during the wait can destroy the button whose handler supplied
// it.
QCoro::Task<void> ExpressTimelineSheet::remove(QString eventId)
{
    QPointer<ExpressTimelineSheet> self(this);
    try {
        co_await _chat.biz().deleteExpressEvent(_chat.session().accessToken, _record.id, eventId);
        if (!self)
            co_return;
        // Removes the entry locally, without another load. If a load has already dropped it,
        // nothing matches and the list stays as it is. When the first entry goes, the next one
        // moves to row 0 and is drawn as the latest.
        _events.removeIf([&](const BizExpressEvent &e) { return e.id == eventId; });
        _redraw();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Rebuilds the button state and the complete list from _adding, _loading and _events. New row
// widgets are made on each call, so no pointer to a row should be kept.
void ExpressTimelineSheet::_redraw()
{
    _addButton->setText(_adding ? QStringLiteral("添加中…") : QStringLiteral("添加"));
    _addButton->setEnabled(!_adding);
    QList<QWidget *> items;
    // load() does not set _loading to true again, so a reload after adding keeps the old rows
    // visible until the answer arrives.
    if (_loading) {
        items << loadingView(QStringLiteral("timeline-loading"));
    } else if (_events.isEmpty()) {
        items << emptyListHint(QStringLiteral("还没有轨迹记录，添加第一条吧"),
                               IconLoader::icon(Icon::Timeline, theme::kHintIcon));
    }
    for (int i = 0; i < _events.size(); ++i) {
        const BizExpressEvent event = _events.at(i);
        // Row 0 gets the green dot and the bold green text. The events are drawn in the order
        // received and are not sorted here, so the newest has to come first.
        const bool latest = i == 0;
        auto *row = new QWidget();
        row->setObjectName(QStringLiteral("timeline-event"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 4, 0, 4);
        auto *dot = new QLabel();
        dot->setFixedSize(10, 10);
        dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 5px;")
                .arg(latest ? theme::kBrandGreen.name() : QStringLiteral("#C8C8C8")));
        // Level with the middle of the description's first line.
        auto *dotColumn = new QVBoxLayout();
        dotColumn->setContentsMargins(0, 6, 0, 0);
        dotColumn->addWidget(dot);
        dotColumn->addStretch(1);
        line->addLayout(dotColumn);
        auto *text = new QVBoxLayout();
        text->setSpacing(2);
        auto *description = textLabel(event.description, 14, latest ? 600 : 400,
                                      latest ? theme::kGreenText : theme::kAppBarText);
        // Shows typed markup literally, as in the title.
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        text->addWidget(description);
        text->addWidget(textLabel(dateText(event.occurredAt), 12, 400, theme::kSecondaryText));
        line->addLayout(text, 1);
        auto *remove =
            iconButton(IconLoader::icon(Icon::Close, theme::kSecondaryText),
                       QStringLiteral("删除该条轨迹"), QStringLiteral("timeline-delete"));
        // The event's id is all the handler needs besides the sheet. The local button is also
        // called remove, hence this-> for the method.
        connect(remove, &QToolButton::clicked, this, [this, id = event.id] {
            runDetached(this->remove(id), QStringLiteral("timeline delete failed: "));
        });
        line->addWidget(remove, 0, Qt::AlignTop);
        items << row;
        // Dividers go between rows and not after the last: three events give two, below rows 0 and
        // 1.
        if (i + 1 < _events.size()) {
            auto *divider = new QFrame();
            divider->setFrameShape(QFrame::HLine);
            theme::setRole(divider, "divider");
            divider->setFixedHeight(1);
            items << divider;
        }
    }
    _list->setItems(items);
}

} // namespace wexa
