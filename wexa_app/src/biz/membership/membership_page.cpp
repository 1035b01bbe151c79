/*
 * Sells two things on two list pages: a membership in two plans, and individual Wexa numbers. On
 * each page load() fetches the data, redraw() rebuilds all the cards from it, and a button runs
 * buy(), which asks for confirmation before it sends anything. After a purchase the membership
 * page shows the membership returned by the server, while the number page first stores the new
 * number through the chat service and then loads its list again. Both buy() methods test a
 * QPointer after waiting, because the page may be gone by then.
 */
#include "membership_page.h"

#include "api_exception.h"
#include "biz/kit/card_column.h"
#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QColor kGold(0xE8, 0xC1, 0x6B);
// The error code by which VanityPage::buy() recognises a number that is already sold; it has to
// match the server's.
constexpr int kSoldCode = 30005;

// The texts are UTF-8 literals and are converted with fromUtf8() where they are used. value is
// sent to the server as the plan's identifier, and an empty badge means that none is shown.
struct Plan {
    const char *value;
    const char *name;
    const char *price;
    const char *period;
    const char *badge;
    const char *detail;
};
// The order counts: buy() takes entry 0 for the month and entry 1 for the year. The badge follows
// from the prices: twelve months at ¥15 are ¥180, and ¥128 is about 29% less. A change of price
// therefore affects price, badge and detail together.
const Plan kPlans[] = {
    {"month", "连续包月", "¥15", "/月", "", "¥15/月"},
    {"year", "包年", "¥128", "/年", "省 29%", "¥128/年"},
};

QPushButton *tonal(const QString &text, const QString &key)
{
    auto *button = new QPushButton(text);
    button->setObjectName(key);
    theme::setRole(button, "tonal");
    return button;
}
} // namespace

MembershipPage::MembershipPage(ChatService &chat, QWidget *parent)
    : BizListPage(chat, QStringLiteral("会员"), QStringLiteral("membership-page"),
                  QStringLiteral("membership-loading"), parent)
{
    addList(QStringLiteral("membership-list"));
    // Comes after addList(), because redraw() puts its cards into that list.
    start();
}

QCoro::Task<void> MembershipPage::load()
{
    co_await loadInto(chat().biz().membership(token()), _membership);
}

void MembershipPage::redraw()
{
    QList<QWidget *> items;

    QVBoxLayout *statusColumn = nullptr;
    QWidget *status = bizCard(&statusColumn, QStringLiteral("membership-status"));
    // The dot keeps the dark background off the labels, which derive from QFrame.
    status->setStyleSheet(QStringLiteral(".QFrame { background: #2B2B33; border-radius: 10px; }"));
    auto *top = new QHBoxLayout();
    auto *badge = new QLabel();
    badge->setPixmap(IconLoader::icon(Icon::Premium, kGold).pixmap(28, 28));
    top->addWidget(badge);
    top->addWidget(textLabel(QStringLiteral("Wexa 会员"), 18, 700, kGold), 1);
    auto *state = isActive() ? textLabel(QStringLiteral("已开通"), 13, 600, kGold)
                             : textLabel(QStringLiteral("未开通"), 13, 400, QColor(0x9E9E9E));
    state->setObjectName(QStringLiteral("membership-state"));
    top->addWidget(state);
    statusColumn->addLayout(top);
    // The expiry date is read only when isActive() is true, so isActive() must not be true without
    // a loaded membership.
    auto *expiry =
        textLabel(isActive() ? QStringLiteral("有效期至 ") + dateText(_membership->expiresAt)
                             : QStringLiteral("开通会员，点亮专属身份"),
                  13, 400, QColor(0xCFCFD6));
    expiry->setObjectName(QStringLiteral("membership-expiry"));
    statusColumn->addWidget(expiry);
    items << status;

    QVBoxLayout *perksColumn = nullptr;
    QWidget *perks = bizCard(&perksColumn, QStringLiteral("membership-perks"));
    perksColumn->addWidget(textLabel(QStringLiteral("会员权益"), 15, 600));
    for (const char *perk : {"会员专属标识", "昵称与主题个性化（规划中）",
                             "更高文件与消息存储（规划中）", "优先客服支持"}) {
        auto *row = new QHBoxLayout();
        auto *icon = new QLabel();
        icon->setPixmap(IconLoader::icon(Icon::Sparkles, kGold).pixmap(16, 16));
        row->addWidget(icon);
        row->addWidget(textLabel(QString::fromUtf8(perk), 13), 1);
        perksColumn->addLayout(row);
    }
    items << perks;

    items << textLabel(QStringLiteral("选择套餐"), 15, 600);
    auto *plans = new QWidget();
    auto *planRow = new QHBoxLayout(plans);
    planRow->setContentsMargins(0, 0, 0, 0);
    planRow->setSpacing(10);
    // The bound is the number of entries in kPlans and has to grow with it. The equal stretch
    // gives the cards the same share of the width.
    for (int i = 0; i < 2; ++i)
        planRow->addWidget(_planCard(i), 1);
    items << plans;
    auto *note = textLabel(QStringLiteral("内测阶段支付未接入，开通不产生真实扣费"), 12, 400,
                           theme::kSecondaryText);
    note->setAlignment(Qt::AlignCenter);
    items << note;
    list()->setItems(items);
}

// index selects the entry of kPlans and is not checked, so it must be 0 or 1.
QWidget *MembershipPage::_planCard(int index)
{
    const Plan &plan = kPlans[index];
    QVBoxLayout *column = nullptr;
    QWidget *card = bizCard(&column, QStringLiteral("membership-plan"));
    auto *top = new QHBoxLayout();
    top->addWidget(textLabel(QString::fromUtf8(plan.name), 14, 600));
    // Tests the first character, which is the terminating zero for an empty badge.
    if (*plan.badge)
        top->addWidget(badgeLabel(QString::fromUtf8(plan.badge), theme::kError, true));
    top->addStretch(1);
    column->addLayout(top);
    auto *price = new QHBoxLayout();
    price->addWidget(textLabel(QString::fromUtf8(plan.price), 26, 700));
    price->addWidget(textLabel(QString::fromUtf8(plan.period), 12, 400, theme::kSecondaryText), 0,
                     Qt::AlignBottom);
    price->addStretch(1);
    column->addLayout(price);
    // The plan is part of the key, for example "membership-buy-year", so the two buttons can be
    // told apart.
    auto *buy = tonal(QStringLiteral("开通"),
                      QStringLiteral("membership-buy-") + QString::fromUtf8(plan.value));
    const QString value = QString::fromUtf8(plan.value);
    // The lambda keeps its own copy of the value. The local button is also called buy, so the
    // method has to be reached through this.
    connect(buy, &QPushButton::clicked, this, [this, value] {
        runDetached(this->buy(value), QStringLiteral("membership buy failed: "));
    });
    column->addWidget(buy);
    return card;
}

QCoro::Task<void> MembershipPage::buy(QString plan)
{
    // The page can be closed while the question or the request is open; self is then null and
    // nothing of the page may be touched.
    QPointer<MembershipPage> self(this);
    // Only chooses the words for the question: any value other than "year" is described as the
    // monthly plan. The server receives plan itself.
    const Plan &chosen = plan == QLatin1String("year") ? kPlans[1] : kPlans[0];
    const bool confirmed = co_await confirmAction(
        this, QStringLiteral("开通 Wexa 会员"),
        QString::fromUtf8(chosen.name) + QStringLiteral(" · ") + QString::fromUtf8(chosen.detail) +
            QStringLiteral("\n内测阶段为模拟支付，确认后立即生效。"),
        QStringLiteral("确认开通"));
    if (!self || !confirmed)
        co_return;
    try {
        const BizMembership membership = co_await chat().biz().buyMembership(token(), plan);
        if (!self)
            co_return;
        // The reply already holds the new membership, so the page is redrawn without a second
        // request. If the call throws, the old state stays in place.
        _membership = membership;
        redraw();
        toast(this, QStringLiteral("会员已开通"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

VanityPage::VanityPage(ChatService &chat, QWidget *parent)
    : BizListPage(chat, QStringLiteral("靓号"), QStringLiteral("vanity-page"),
                  QStringLiteral("vanity-loading"), parent)
{
    // The list has to exist before the subscription below, whose callback ends in
    // list()->setItems().
    addList(QStringLiteral("vanity-list"));
    // The banner names the current number, which a purchase changes.
    chat.profileRev().subscribe(this, [this](int) { redraw(); });
    start();
}

QCoro::Task<void> VanityPage::load()
{
    co_await loadInto(chat().biz().vanityNumbers(token()), _numbers);
}

// Reads the current number from the session at each call, so the banner is right again as soon as
// the page is redrawn after a change.
void VanityPage::redraw()
{
    QList<QWidget *> items;
    QVBoxLayout *bannerColumn = nullptr;
    QWidget *banner = bizCard(&bannerColumn, QStringLiteral("vanity-banner"));
    banner->setStyleSheet(QStringLiteral(
        ".QFrame { border-radius: 10px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
        "stop:0 #5E35B1, stop:1 #7E57C2); }"));
    bannerColumn->addWidget(textLabel(QStringLiteral("选一个喜欢的 Wexa号"), 17, 700, Qt::white));
    auto *current =
        textLabel(QStringLiteral("当前 Wexa号：") + QString::number(chat().session().wexaNo) +
                      QStringLiteral(" · 6 位连号、ABAB、520 等稀有号段"),
                  12, 400, Qt::white);
    current->setObjectName(QStringLiteral("vanity-current"));
    current->setWordWrap(true);
    bannerColumn->addWidget(current);
    items << banner;
    auto *note =
        textLabel(QStringLiteral("内测模拟支付，购买后立即生效"), 12, 400, theme::kSecondaryText);
    items << note;
    if (_numbers.isEmpty())
        items << emptyListHint(QStringLiteral("靓号已售罄，敬请期待"),
                               IconLoader::icon(Icon::Sparkles, theme::kHintIcon));
    for (const BizVanity &number : std::as_const(_numbers)) {
        QVBoxLayout *column = nullptr;
        QWidget *card = bizCard(&column, QStringLiteral("vanity-number"));
        // All these cards have the same object name; the property tells which number a card stands
        // for.
        card->setProperty("wexaNo", number.wexaNo);
        auto *row = new QHBoxLayout();
        auto *icon = new QLabel();
        icon->setPixmap(IconLoader::icon(Icon::Sparkles, QColor(0x7E57C2)).pixmap(26, 26));
        row->addWidget(icon);
        auto *titles = new QVBoxLayout();
        titles->setSpacing(2);
        titles->addWidget(
            textLabel(QStringLiteral("Wexa号 ") + QString::number(number.wexaNo), 16, 600));
        titles->addWidget(
            textLabel(QStringLiteral("稀有靓号 · 永久使用"), 12, 400, theme::kSecondaryText));
        row->addLayout(titles, 1);
        auto *side = new QVBoxLayout();
        side->setSpacing(4);
        auto *price = textLabel(yuan(number.priceCents), 15, 700, QColor(0xE6, 0x4A, 0x19));
        price->setAlignment(Qt::AlignRight);
        side->addWidget(price);
        auto *buy = tonal(QStringLiteral("购买"), QStringLiteral("vanity-buy"));
        // The number is captured by value, because buy() can reload the list and thereby replace
        // _numbers.
        connect(buy, &QPushButton::clicked, this, [this, number] {
            runDetached(this->buy(number), QStringLiteral("vanity buy failed: "));
        });
        side->addWidget(buy, 0, Qt::AlignRight);
        row->addLayout(side);
        column->addLayout(row);
        items << card;
    }
    list()->setItems(items);
}

QCoro::Task<void> VanityPage::buy(BizVanity number)
{
    QPointer<VanityPage> self(this);
    const bool confirmed = co_await confirmAction(
        this, QStringLiteral("购买靓号"),
        QStringLiteral("将花费 ") + yuan(number.priceCents) + QStringLiteral("（内测模拟支付）\n") +
            QStringLiteral("购买后你的 Wexa号立即变更为 ") + QString::number(number.wexaNo) +
            QStringLiteral("，旧 Wexa号将被释放。"),
        QStringLiteral("确认购买"));
    if (!self || !confirmed)
        co_return;
    // Carries the result out of the handler, since C++ does not allow co_await inside a catch
    // block; the reload for a sold number therefore follows at the end.
    bool sold = false;
    try {
        const qint64 newNumber = co_await chat().biz().purchaseVanity(token(), number.wexaNo);
        if (!self)
            co_return;
        // Stores the number the server returned, not the one asked for. This is awaited before the
        // reload, so that the banner is redrawn with the new number.
        co_await chat().setWexaNo(newNumber);
        if (!self)
            co_return;
        co_await load();
        if (self)
            toast(this, QStringLiteral("购买成功，你的新 Wexa号是 ") + QString::number(newNumber));
    } catch (const ApiException &e) {
        // Someone else was quicker: the server names the number as sold, which says more than
        // the shop-wide stock message, and the list drops it.
        sold = e.code == kSoldCode;
        // Only the sold case shows the server's own text; other codes go through apiError() and
        // leave the list as it is.
        if (self)
            toast(this, sold ? e.message : apiError(e));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
    if (self && sold)
        co_await load();
}

} // namespace wexa
