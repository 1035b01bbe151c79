/*
 * Shows one parcel locker: a head card with its counts, a grid of slots and the list of parcel
 * records, with dialogs to deposit and pick up. load fetches everything into _detail, and redraw
 * builds the widgets from it. The actions are coroutines that ask the user, call the service, load
 * again and then report the result. The page can be destroyed while one of them waits, so they
 * hold a QPointer to it and test that before using the page again.
 */
#include "biz/kit/card_column.h"
#include "biz/kit/click_card.h"
#include "biz/kit/form_dialog.h"
#include "chat_service.h"
#include "locker_page.h"
#include "locker_rules.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace wexa
{

namespace
{
// Colours the border and the pale ground of an occupied slot; its text takes the darker tone
// below.
const QColor kDetailOrange(0xF5, 0x7C, 0x00);
// Orange for text and for the ground of white numbers (at least 4.5:1).
const QColor kDetailOrangeText(0xB8, 0x4F, 0x00);

// The first button of a code notice: copies the code and keeps the notice open. Kept in a named
// variable by the callers: a temporary lambda inside a co_await expression is destroyed twice by
// the compiler this code builds with, and so was the code it captured.
std::function<bool(int)> copyFirst(const QString &code, QWidget *page)
{
    // The function owns a copy of the code and only a guarded pointer to the page, so copying
    // still works when the page is gone and just the toast is skipped. False for the other buttons
    // lets them close the notice.
    return [code, context = QPointer<QWidget>(page)](int index) {
        if (index != 0)
            return false;
        QGuiApplication::clipboard()->setText(code);
        if (context)
            toast(context, QStringLiteral("取件码已复制"));
        return true;
    };
}

// For labels whose text comes from records or users: plain format shows any markup in it as typed.
QLabel *plain(const QString &text, int size = 14, int weight = 400, const QColor &color = {})
{
    auto *label = textLabel(text, size, weight, color);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

LockerDetailPage::LockerDetailPage(ChatService &chat, QString lockerId, QString name,
                                   QWidget *parent)
    : BizListPage(chat, QStringLiteral("柜机 · ") + name, QStringLiteral("locker-detail"),
                  QStringLiteral("locker-detail-loading"), parent),
      _lockerId(std::move(lockerId)), _list(addList(QStringLiteral("locker-detail-list")))
{
    setFloatingAction(QStringLiteral("locker-pickup"), IconLoader::icon(Icon::QrCode, Qt::white),
                      QStringLiteral("取件"), [this] { return pickupByCode(); });
    // Comes last because load needs _lockerId and redraw fills _list, so both must be set before
    // loading starts.
    start();
}

// Fetches the whole detail again instead of patching single records, so the counts, the slots and
// the records on screen stem from one answer.
QCoro::Task<void> LockerDetailPage::load()
{
    co_await loadInto(chat().biz().lockerDetail(token(), _lockerId), _detail);
}

// Rebuilds all items from _detail and keeps no widgets from the previous round. Until there is a
// detail it shows the spinner and leaves the list untouched.
void LockerDetailPage::redraw()
{
    if (!_detail) {
        showSpinner();
        return;
    }
    const BizLocker &locker = _detail->locker;
    QList<QWidget *> items;
    QVBoxLayout *headColumn = nullptr;
    QWidget *head = bizCard(&headColumn, QStringLiteral("locker-head"));
    auto *headRow = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->addWidget(plain(locker.name, 16, 600));
    titles->addWidget(
        plain((locker.address.isEmpty() ? QStringLiteral("未填写位置") : locker.address) +
                  QStringLiteral(" · 待取 ") + QString::number(locker.stored) +
                  QStringLiteral(" · 空闲 ") + QString::number(freeSlots(locker)) +
                  QStringLiteral("/") + QString::number(locker.slots),
              12, 400, theme::kSecondaryText));
    headRow->addLayout(titles, 1);
    auto *deposit = new QPushButton(IconLoader::icon(Icon::Box, Qt::white), QStringLiteral("投递"));
    deposit->setObjectName(QStringLiteral("locker-deposit"));
    theme::setRole(deposit, "primary");
    // The local button named deposit hides the method, hence this->deposit(). A click handler
    // cannot await, so the coroutine runs detached.
    connect(deposit, &QPushButton::clicked, this,
            [this] { runDetached(this->deposit(), QStringLiteral("deposit failed: ")); });
    headRow->addWidget(deposit);
    headColumn->addLayout(headRow);
    items << head;

    items << textLabel(QStringLiteral("格口状态"), 15, 600);
    auto *grid = new QWidget();
    auto *cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(8);
    // Slots are numbered from 1. A slot in which parcelInSlot finds no parcel is drawn as free.
    for (qint64 n = 1; n <= locker.slots; ++n) {
        const auto parcel = parcelInSlot(_detail->parcels, n);
        auto *slot = new QPushButton(QString::number(n) + QStringLiteral("\n") +
                                     (parcel ? QStringLiteral("占用") : QStringLiteral("空闲")));
        slot->setObjectName(QStringLiteral("locker-slot"));
        const QColor color = parcel ? kDetailOrange : theme::kBrandGreen;
        QColor pale = color;
        // An alpha of 28 out of 255 is about 11 percent. The style sheet needs the HexArgb name
        // below to carry it, since the plain name() drops the alpha.
        pale.setAlpha(28);
        const QColor text = parcel ? kDetailOrangeText : theme::kGreenText;
        slot->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px "
                                           "solid %3; border-radius: 8px; padding: 6px; }")
                                .arg(pale.name(QColor::HexArgb), text.name(), color.name()));
        slot->setMinimumHeight(48);
        if (parcel) {
            // The click handler keeps its own copy, because a later load can replace the records
            // in _detail.
            const BizLockerParcel shown = *parcel;
            connect(slot, &QPushButton::clicked, this, [this, shown] {
                runDetached(showParcel(shown), QStringLiteral("parcel detail failed: "));
            });
        } else {
            // A free slot has no click handler, so it is taken out of the tab order and shows the
            // ordinary cursor instead of looking like something to press.
            slot->setFocusPolicy(Qt::NoFocus);
            slot->setCursor(Qt::ArrowCursor);
        }
        // Four slots to a row, counted from zero here: slot 4 goes to row 0, column 3, and slot 6
        // to row 1, column 1.
        cells->addWidget(slot, int((n - 1) / 4), int((n - 1) % 4));
    }
    items << grid;

    items << textLabel(QStringLiteral("存取记录"), 15, 600);
    if (_detail->parcels.isEmpty())
        items << textLabel(QStringLiteral("还没有存取记录"), 13, 400, theme::kSecondaryText);
    for (const BizLockerParcel &parcel : std::as_const(_detail->parcels))
        items << _parcelCard(parcel);
    _list->setItems(items);
}

// Builds the card for one record. Status 0 means waiting: the card shows the pickup code, the time
// of storing and a pickup button. Any other status is shown as picked up, without code or button.
QWidget *LockerDetailPage::_parcelCard(const BizLockerParcel &parcel)
{
    const bool waiting = parcel.status == 0;
    // parcel is captured by value, as the reference points into the list of _detail and the card
    // can be clicked much later.
    auto *card = new ClickCard(QStringLiteral("parcel-card"), [this, parcel] {
        runDetached(showParcel(parcel), QStringLiteral("parcel detail failed: "));
    });
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 8, 12);
    row->setSpacing(12);
    auto *slot = textLabel(QString::number(parcel.slotNo), 14, 700, Qt::white);
    slot->setAlignment(Qt::AlignCenter);
    slot->setFixedSize(34, 34);
    slot->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 6px;")
                            .arg(waiting ? kDetailOrangeText.name() : QStringLiteral("#757575")));
    row->addWidget(slot);
    auto *text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(plain(parcel.trackingNo, 14, 600));
    const QString state =
        waiting ? QStringLiteral("取件码 ") + parcel.pickupCode : QStringLiteral("已取件");
    // A picked-up record without a pickup time falls back to the time it was stored, so the line
    // still has a date.
    const qint64 when = waiting ? parcel.storedAt : parcel.pickedAt.value_or(parcel.storedAt);
    text->addWidget(
        plain(state + QStringLiteral(" · ") + dateText(when), 12, 400, theme::kSecondaryText));
    row->addLayout(text, 1);
    if (waiting) {
        auto *take = new QToolButton();
        take->setObjectName(QStringLiteral("parcel-pickup"));
        take->setText(QStringLiteral("取件"));
        take->setToolTip(QStringLiteral("取件"));
        take->setIcon(IconLoader::icon(Icon::ShoppingBag, theme::kBrandGreen));
        take->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        take->setAutoRaise(true);
        // The button takes its own mouse events, so pressing it does not also open the details
        // through the card.
        connect(take, &QToolButton::clicked, this, [this, parcel] {
            runDetached(pickupListed(parcel), QStringLiteral("pickup failed: "));
        });
        row->addWidget(take);
    }
    return card;
}

// Asks for the parcel, deposits it, reloads, and shows the slot and pickup code that the service
// returned. Only the tracking number is required here; the optional texts are sent even when
// empty.
QCoro::Task<void> LockerDetailPage::deposit()
{
    QPointer<LockerDetailPage> self(this);
    FormField phone{QStringLiteral("deposit-phone"), QStringLiteral("收件人手机号（选填）")};
    phone.number = true;
    phone.maxLength = 11;
    FormField slot{QStringLiteral("deposit-slot"),
                   QStringLiteral("指定格口（选填，留空自动分配）")};
    slot.number = true;
    slot.maxLength = 3;
    // The order matters: the values are read back by index, 0 for the tracking number, 1 for the
    // carrier, 2 for the phone and 3 for the slot. A new field in the middle would shift those
    // that follow.
    const QList<FormField> fields = {
        FormField{QStringLiteral("deposit-number"), QStringLiteral("快递单号")},
        FormField{QStringLiteral("deposit-carrier"), QStringLiteral("快递公司（选填）")}, phone,
        slot};
    const auto values =
        co_await askForm(this, QStringLiteral("deposit-form"), QStringLiteral("投递包裹"), fields,
                         QStringLiteral("投递"));
    // self is null when the page has gone, and values is empty when the form was cancelled; either
    // way nothing may be sent.
    if (!self || !values)
        co_return;
    // A number made only of spaces counts as missing. The form has closed by now, so the message
    // appears on the page.
    const QString number = values->at(0).trimmed();
    if (number.isEmpty()) {
        toast(this, QStringLiteral("请填写快递单号"));
        co_return;
    }
    try {
        const BizLockerParcel parcel = co_await chat().biz().depositParcel(
            token(), _lockerId, number, values->at(1).trimmed(), values->at(2).trimmed(),
            slotFromText(values->at(3)));
        if (!self)
            co_return;
        // Reloading before the notice opens means the page behind it can already show the parcel
        // in its slot.
        co_await load();
        if (!self)
            co_return;
        auto *content = new QWidget();
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto *slot = textLabel(QStringLiteral("格口 ") + QString::number(parcel.slotNo), 14);
        slot->setAlignment(Qt::AlignCenter);
        column->addWidget(slot);
        auto *code = textLabel(parcel.pickupCode, 32, 800, theme::kGreenText);
        code->setObjectName(QStringLiteral("deposit-code"));
        code->setTextFormat(Qt::PlainText);
        QFont font = code->font();
        // Fixed extra space between the characters makes the code easier to read out and copy by
        // hand.
        font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
        code->setFont(font);
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        code->setAlignment(Qt::AlignCenter);
        column->addWidget(code);
        auto *hint =
            textLabel(QStringLiteral("请将取件码告知收件人"), 12, 400, theme::kSecondaryText);
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
        const QStringList buttons = {QStringLiteral("复制取件码"), QStringLiteral("完成")};
        const std::function<bool(int)> copy = copyFirst(parcel.pickupCode, this);
        co_await showNotice(this, QStringLiteral("deposit-done"), QStringLiteral("投递成功"),
                            content, buttons, copy);
    } catch (const std::exception &e) {
        // Failures of the calls above end here, possibly after the page was destroyed, so the
        // toast needs the same test.
        if (self)
            toast(this, apiError(e));
    }
}

// Picks up a parcel chosen on the page, using the code in its record, so the user only confirms.
// The parcel is taken by value because the coroutine outlives the click that started it, and a
// reference into _detail might not survive a reload.
QCoro::Task<void> LockerDetailPage::pickupListed(BizLockerParcel parcel)
{
    QPointer<LockerDetailPage> self(this);
    const bool confirmed =
        co_await confirmAction(this, QStringLiteral("确认取件"),
                               QStringLiteral("格口 ") + QString::number(parcel.slotNo) +
                                   QStringLiteral(" · 单号 ") + parcel.trackingNo);
    if (!self || !confirmed)
        co_return;
    try {
        co_await chat().biz().pickupParcel(token(), _lockerId, parcel.pickupCode);
        if (!self)
            co_return;
        co_await load();
        if (self)
            toast(this, QStringLiteral("取件成功，请关闭柜门"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Picks up a parcel by a typed code. The user need not know the slot: the returned parcel names
// it, and the notice at the end shows it.
QCoro::Task<void> LockerDetailPage::pickupByCode()
{
    QPointer<LockerDetailPage> self(this);
    FormField field{QStringLiteral("pickup-code"), QStringLiteral("6 位取件码")};
    field.number = true;
    field.maxLength = 6;
    const QList<FormField> fields = {field};
    const auto values =
        co_await askForm(this, QStringLiteral("pickup-form"), QStringLiteral("取件"), fields,
                         QStringLiteral("确认取件"));
    if (!self || !values)
        co_return;
    // The field already limits input to 6 digits, so the test below is there for codes that are
    // too short, such as 12345 or an empty field.
    const QString code = values->at(0).trimmed();
    if (code.size() != 6) {
        toast(this, QStringLiteral("请输入 6 位取件码"));
        co_return;
    }
    try {
        const BizLockerParcel parcel = co_await chat().biz().pickupParcel(token(), _lockerId, code);
        if (!self)
            co_return;
        co_await load();
        if (!self)
            co_return;
        auto *text = textLabel(QStringLiteral("已打开格口 ") + QString::number(parcel.slotNo) +
                               QStringLiteral("，请取走包裹并关闭柜门。"));
        text->setWordWrap(true);
        const QStringList buttons = {QStringLiteral("完成")};
        co_await showNotice(this, QStringLiteral("pickup-done"), QStringLiteral("取件成功"), text,
                            buttons);
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Shows the details of one record, leaving out the carrier and the phone when they are empty. A
// waiting parcel also shows its code and can be picked up from here; a picked-up one only has a
// button to close.
QCoro::Task<void> LockerDetailPage::showParcel(BizLockerParcel parcel)
{
    QPointer<LockerDetailPage> self(this);
    const bool waiting = parcel.status == 0;
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(plain(QStringLiteral("单号：") + parcel.trackingNo));
    if (!parcel.carrier.isEmpty())
        column->addWidget(plain(QStringLiteral("快递：") + parcel.carrier));
    if (!parcel.phone.isEmpty())
        column->addWidget(plain(QStringLiteral("收件人：") + parcel.phone));
    if (waiting)
        column->addWidget(plain(QStringLiteral("取件码：") + parcel.pickupCode));
    column->addWidget(plain(QStringLiteral("存入：") + dateText(parcel.storedAt)));
    const QString title = QStringLiteral("格口 ") + QString::number(parcel.slotNo) +
                          QStringLiteral(" · ") +
                          (waiting ? QStringLiteral("待取件") : QStringLiteral("已取件"));
    if (!waiting) {
        const QStringList buttons = {QStringLiteral("关闭")};
        co_await showNotice(this, QStringLiteral("parcel-detail"), title, content, buttons);
        co_return;
    }
    // The positions carry meaning: copyFirst acts on index 0 and the test after the notice expects
    // pickup at index 1, so the order here must match both.
    const QStringList buttons = {QStringLiteral("复制取件码"), QStringLiteral("取件")};
    const std::function<bool(int)> copy = copyFirst(parcel.pickupCode, this);
    const int pressed =
        co_await showNotice(this, QStringLiteral("parcel-detail"), title, content, buttons, copy);
    // Index 0 does not come back, since copying keeps the notice open, and -1 means it was closed
    // without a button. pickupListed asks for confirmation itself, so none is needed here.
    if (self && pressed == 1)
        co_await pickupListed(parcel);
}

} // namespace wexa
