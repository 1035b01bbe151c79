/*
 * Holds the catalogue of Discover tiles and the table that turns a module key into its screen.
 * DiscoverPage walks the two lists to build its tiles, asks moduleHasScreen for each key and calls
 * moduleScreen when a tile is opened. The key is the only link between a list entry and its
 * factory, so both must spell it the same way. The tables are function-local statics, built on
 * first use and shared by later calls.
 */
#include "discover_modules.h"

#include "biz/dating/dating_page.h"
#include "biz/express/express_page.h"
#include "biz/games/games_page.h"
#include "biz/jobs/jobs_page.h"
#include "biz/lockers/locker_page.h"
#include "biz/mail/mail_page.h"
#include "biz/market/market_page.h"
#include "biz/market/merchant_page.h"
#include "biz/media/media_page.h"
#include "biz/membership/membership_page.h"
#include "biz/moments/moments_page.h"
#include "biz/open/open_platform_page.h"
#include "contacts/scan_page.h"
#include "me/test_page.h"

#include <QHash>

namespace wexa
{

// The order here is the order on the page, because DiscoverPage adds tiles as it iterates. A key
// is also used to look up the server's switch and to name the tile widget: "market" gives
// "discover-tile-market".
const QList<DiscoverModule> &officialModules()
{
    static const QList<DiscoverModule> modules = {
        {"market", "集市", Icon::Cart, QColor(0xFF, 0xF1, 0xE0)},
        {"dating", "婚恋", Icon::Heart, QColor(0xFD, 0xE7, 0xEE)},
        {"jobs", "工作", Icon::Briefcase, QColor(0xE3, 0xEE, 0xFD)},
        {"games", "游戏", Icon::Gamepad, QColor(0xEE, 0xE7, 0xFB)},
        {"music", "Wexa音乐", Icon::MusicNote, QColor(0xFC, 0xE8, 0xE6)},
        {"video", "Wexa视频", Icon::Film, QColor(0xE6, 0xF4, 0xF1)},
        {"mail", "Wexa邮箱", Icon::Envelope, QColor(0xE8, 0xF0, 0xFE)},
        {"moments", "朋友圈", Icon::Camera, QColor(0xE4, 0xF6, 0xEA)},
        {"membership", "会员", Icon::Premium, QColor(0xFD, 0xF3, 0xD8)},
        {"vanity", "靓号", Icon::Sparkles, QColor(0xFF, 0xEC, 0xD9)},
        {"test", "测试", Icon::Flask, QColor(0xEC, 0xEF, 0xF1)},
        {"merchant", "商家中心", Icon::Storefront, QColor(0xFF, 0xE9, 0xE0)},
        {"open", "开放平台", Icon::Puzzle, QColor(0xE5, 0xF3, 0xFB)},
    };
    return modules;
}

const QList<DiscoverModule> &otherModules()
{
    static const QList<DiscoverModule> modules = {
        {"express", "我的快递", Icon::Truck, QColor(0xE9, 0xF5, 0xE3)},
        {"locker", "快递柜", Icon::Box, QColor(0xF3, 0xEC, 0xE4)},
        {"scan", "扫一扫", Icon::Scan, QColor(0xE6, 0xEE, 0xF7)},
    };
    return modules;
}

namespace
{
using ScreenFactory = QWidget *(*)(ChatService &);

// The module screens this build has; each further module adds its line here.
const QHash<QString, ScreenFactory> &screens()
{
    // Lambdas without captures convert to plain function pointers. The explicit QWidget * return
    // type is needed for that, as a deduced MarketPage * would not match ScreenFactory. "music"
    // and "video" share one page class and differ only in the argument.
    static const QHash<QString, ScreenFactory> table = {
        {"market", [](ChatService &chat) -> QWidget * { return new MarketPage(chat); }},
        {"moments", [](ChatService &chat) -> QWidget * { return new MomentsPage(chat); }},
        {"merchant", [](ChatService &chat) -> QWidget * { return new MerchantPage(chat); }},
        {"scan", [](ChatService &chat) -> QWidget * { return new ScanPage(chat); }},
        {"jobs", [](ChatService &chat) -> QWidget * { return new JobsPage(chat); }},
        {"dating", [](ChatService &chat) -> QWidget * { return new DatingPage(chat); }},
        {"express", [](ChatService &chat) -> QWidget * { return new ExpressPage(chat); }},
        {"locker", [](ChatService &chat) -> QWidget * { return new LockerPage(chat); }},
        {"mail", [](ChatService &chat) -> QWidget * { return new MailPage(chat); }},
        {"membership", [](ChatService &chat) -> QWidget * { return new MembershipPage(chat); }},
        {"vanity", [](ChatService &chat) -> QWidget * { return new VanityPage(chat); }},
        {"games", [](ChatService &chat) -> QWidget * { return new GamesPage(chat); }},
        {"open", [](ChatService &chat) -> QWidget * { return new OpenPlatformPage(chat); }},
        {"music", [](ChatService &chat) -> QWidget * { return new MediaPage(chat, "music"); }},
        {"video", [](ChatService &chat) -> QWidget * { return new MediaPage(chat, "video"); }},
        {"test", [](ChatService &chat) -> QWidget * { return new TestPage(chat); }},
    };
    return table;
}
} // namespace

// Looks only at the table, so asking does not construct a screen.
bool moduleHasScreen(const QString &key)
{
    return screens().contains(key);
}

QWidget *moduleScreen(const QString &key, ChatService &chat)
{
    // For an unknown key value() yields a null function pointer, which becomes the nullptr result.
    // Otherwise each call makes a new screen without a parent, and the caller must hand it on or
    // delete it.
    const ScreenFactory factory = screens().value(key);
    return factory ? factory(chat) : nullptr;
}

} // namespace wexa
