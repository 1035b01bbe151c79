/*
 * Lists the user's parcel lockers as clickable cards and lets them open, add or delete one. load()
 * fetches into _lockers and redraw() builds cards from it; the actions never patch that list in
 * place, so opening a locker, a successful add and a successful delete end in a fresh load().
 * These actions are coroutines that suspend on dialogs, navigation or requests. The page may be
 * gone when they resume, so each holds a QPointer to it and tests that before using the page
 * again.
 */
#include "locker_page.h"

#include "biz/kit/card_column.h"
#include "biz/kit/click_card.h"
#include "biz/kit/form_dialog.h"
#include "chat_service.h"
#include "locker_rules.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QColor kLockerOrange(0xF5, 0x7C, 0x00);

} // namespace

// The base class is built before _list, so addList() can already run in the initializer list.
LockerPage::LockerPage(ChatService &chat, QWidget *parent)
    : BizListPage(chat, QStringLiteral("快递柜"), QStringLiteral("locker-page"),
                  QStringLiteral("locker-loading"), parent),
      _list(addList(QStringLiteral("locker-list")))
{
    setFloatingAction(QStringLiteral("locker-add"), IconLoader::icon(Icon::Plus, Qt::white),
                      QStringLiteral("添加柜机"), [this] { return add(); });
    // Comes last, once _list and the button are in place, because redraw() writes into _list.
    start();
}

QCoro::Task<void> LockerPage::load()
{
    co_await loadInto(chat().biz().lockers(token()), _lockers);
}

void LockerPage::redraw()
{
    QList<QWidget *> cards;
    for (const BizLocker &locker : std::as_const(_lockers))
        cards << _lockerCard(locker);
    _list->setCards(
        cards, QStringLiteral("还没有柜机，点击右下角添加"),
        IconLoader::icon(Icon::Box, theme::kHintIcon),
        {infoNote(QStringLiteral("手动登记投递生成取件码；柜机系统安装包由管理员登录官网下载。"),
                  QColor(0xE3F2FD), QColor(0x1E88E5))});
}

// The click handlers capture the locker by value: the parameter is only a reference into _lockers,
// whose contents a later load can replace while the card or its coroutine is still in use.
QWidget *LockerPage::_lockerCard(const BizLocker &locker)
{
    auto *card = new ClickCard(QStringLiteral("locker-card"), [this, locker] {
        runDetached(openLocker(locker), QStringLiteral("locker open failed: "));
    });
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 8, 12);
    row->setSpacing(12);
    auto *icon = new QLabel();
    icon->setPixmap(IconLoader::icon(Icon::Box, QColor(0x1E88E5)).pixmap(28, 28));
    row->addWidget(icon);
    auto *text = new QVBoxLayout();
    text->setSpacing(3);
    auto *name = textLabel(locker.name, 15, 600);
    name->setTextFormat(Qt::PlainText);
    text->addWidget(name);
    // With 20 compartments and 3 parcels stored this reads "空闲 17/20"; an empty address is
    // replaced by a placeholder.
    text->addWidget(
        textLabel((locker.address.isEmpty() ? QStringLiteral("未填写位置") : locker.address) +
                      QStringLiteral(" · 空闲 ") + QString::number(freeSlots(locker)) +
                      QStringLiteral("/") + QString::number(locker.slots),
                  12, 400, theme::kSecondaryText));
    row->addLayout(text, 1);
    // The badge is orange as long as at least one parcel waits and green at zero.
    row->addWidget(badgeLabel(QStringLiteral("待取 ") + QString::number(locker.stored),
                              locker.stored > 0 ? kLockerOrange : theme::kBrandGreen),
                   0, Qt::AlignVCenter);
    auto *remove = new QToolButton();
    remove->setObjectName(QStringLiteral("locker-delete"));
    remove->setIcon(IconLoader::icon(Icon::Delete, theme::kSecondaryText));
    remove->setToolTip(QStringLiteral("删除柜机"));
    remove->setAccessibleName(QStringLiteral("删除柜机"));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, [this, locker] {
        runDetached(_delete(locker), QStringLiteral("locker delete failed: "));
    });
    row->addWidget(remove);
    return card;
}

// Takes the locker by value so that the coroutine frame owns a copy that survives the suspension.
// Without a Navigator around the page it does nothing.
QCoro::Task<void> LockerPage::openLocker(BizLocker locker)
{
    QPointer<LockerPage> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new LockerDetailPage(chat(), locker.id, locker.name));
    // Parcels may have been deposited or picked up on the detail page, so the counts on the cards
    // are fetched again.
    if (self)
        co_await load();
}

QCoro::Task<void> LockerPage::add()
{
    QPointer<LockerPage> self(this);
    FormField slots{QStringLiteral("locker-slots"), QStringLiteral("格口数量（1–100）"),
                    QStringLiteral("20")};
    slots.number = true;
    slots.maxLength = 3;
    // The order matters: the answers come back by position, name at 0, address at 1 and
    // compartment count at 2.
    const QList<FormField> fields = {
        FormField{QStringLiteral("locker-name"), QStringLiteral("柜机名称")},
        FormField{QStringLiteral("locker-address"), QStringLiteral("放置位置（选填）")}, slots};
    const auto values =
        co_await askForm(this, QStringLiteral("locker-form"), QStringLiteral("添加柜机"), fields,
                         QStringLiteral("创建"));
    // The page is tested first, since everything below uses it; missing values mean the form was
    // not confirmed.
    if (!self || !values)
        co_return;
    const QString name = values->at(0).trimmed();
    if (name.isEmpty()) {
        toast(this, QStringLiteral("请填写柜机名称"));
        co_return;
    }
    const auto count = slotCountFromText(values->at(2));
    // Three characters still admit 0 or 999, so the range is checked here and a bad count ends in
    // a message without a request.
    if (!count) {
        toast(this, QStringLiteral("格口数量需在 1–100 之间"));
        co_return;
    }
    try {
        co_await chat().biz().createLocker(token(), name, values->at(1).trimmed(), *count);
        if (self)
            co_await load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

QCoro::Task<void> LockerPage::_delete(BizLocker locker)
{
    QPointer<LockerPage> self(this);
    // A locker that still holds parcels is refused before the confirmation is shown. The count is
    // the one from the copy handed in, not a new query.
    if (locker.stored >= 1) {
        toast(this, QStringLiteral("柜机内还有 ") + QString::number(locker.stored) +
                        QStringLiteral(" 件包裹待取，暂不能删除"));
        co_return;
    }
    const bool confirmed = co_await confirmAction(this, QStringLiteral("删除柜机"),
                                                  QStringLiteral("删除后不可恢复：") + locker.name,
                                                  QStringLiteral("确定"), true);
    if (!self || !confirmed)
        co_return;
    try {
        co_await chat().biz().deleteLocker(token(), locker.id);
        if (self)
            co_await load();
    } catch (const std::exception &e) {
        // The page can also disappear while the request fails, and the message needs it as its
        // parent.
        if (self)
            toast(this, apiError(e));
    }
}

} // namespace wexa
