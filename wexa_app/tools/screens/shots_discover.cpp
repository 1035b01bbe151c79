/*
 * Builds the Discover, moments, market, merchant and receipt screens on the demo service and
 * brings the market into further states. Each builder coroutine returns a Navigator, and the
 * functions that take a QWidget expect that same navigator and reach the page through topOf().
 * discoverLoaded() is the readiness check they share; it picks its test by the type of the page on
 * top.
 */
#include "shots_discover.h"
#include "shots_shell.h"

#include "biz/market/market_page.h"
#include "biz/market/merchant_page.h"
#include "biz/market/receipt_page.h"
#include "biz/moments/moment_thumbnail.h"
#include "biz/moments/moments_page.h"
#include "chat_service.h"
#include "discover/discover_page.h"
#include "shell/home_shell.h"
#include "ui/detached.h"
#include "ui/navigator.h"

namespace wexa::screens
{

namespace
{
} // namespace

QCoro::Task<QWidget *> discoverPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    auto *navigator = new Navigator();
    auto *home = new HomeShell(*service, navigator, [] {});
    navigator->setRoot(home);
    home->setCurrentTab(HomeShell::DiscoverTab);
    co_return navigator;
}

QCoro::Task<QWidget *> momentsPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new MomentsPage(*service));
}

QCoro::Task<QWidget *> marketPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new MarketPage(*service));
}

// The cast is unchecked, so the navigator must come from marketPage() with the market still on
// top.
void marketBought(QWidget *navigator)
{
    static_cast<MarketPage *>(topOf(navigator))->setCurrentTab(MarketPage::Bought);
}

void marketSold(QWidget *navigator)
{
    static_cast<MarketPage *>(topOf(navigator))->setCurrentTab(MarketPage::Sold);
}

// Opens the sheet of the first product, so it has an effect only once the products are there; with
// an empty list it does nothing. The task runs detached, so this returns without waiting for it to
// finish.
void marketOpenProduct(QWidget *navigator)
{
    auto *page = static_cast<MarketPage *>(topOf(navigator));
    if (!page->products().isEmpty())
        runDetached(page->_showProduct(page->products().first()),
                    QStringLiteral("product sheet failed: "));
}

QCoro::Task<QWidget *> merchantPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new MerchantPage(*service));
}

QCoro::Task<QWidget *> receiptPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new ReceiptPage(*service));
}

bool discoverLoaded(QWidget *navigator)
{
    QWidget *top = topOf(navigator);
    if (auto *home = qobject_cast<HomeShell *>(top)) {
        auto *discover = qobject_cast<DiscoverPage *>(home->page(HomeShell::DiscoverTab));
        return discover && discover->isLoaded();
    }
    if (auto *moments = qobject_cast<MomentsPage *>(top)) {
        if (moments->isLoading())
            return false;
        // A failed picture counts as finished, or a single one would keep this false for good.
        // With no thumbnails all_of() is true, so moments without pictures are ready as soon as
        // loading ends.
        const auto thumbs = moments->findChildren<MomentThumbnail *>();
        return std::all_of(thumbs.begin(), thumbs.end(), [](const MomentThumbnail *t) {
            return t->isLoaded() || t->hasFailed();
        });
    }
    if (auto *market = qobject_cast<MarketPage *>(top))
        return !market->isLoading();
    if (auto *merchant = qobject_cast<MerchantPage *>(top))
        return !merchant->isLoading();
    // A page without a test of its own, such as the receipt page, is ready as soon as it is on
    // top.
    return top != nullptr;
}

} // namespace wexa::screens
