/*
 * Builds the captured widgets for membership, vanity numbers, the 2048 game, the open platform and
 * the media lists and players. Plain pages are passed to over together with their service, while
 * dialogs go through dialogOf, which puts the page on a navigator of its own and then runs a
 * callback that opens the dialog. The two game functions change the page that is already on top by
 * loading a fixed board. bizBLoaded decides by the type of the top page when a screen is ready.
 */
#include "shots_biz_b.h"

#include "biz/games/games_page.h"
#include "biz/kit/biz_list_page.h"
#include "biz/media/media_page.h"
#include "biz/media/media_players.h"
#include "biz/membership/membership_page.h"
#include "biz/open/open_platform_page.h"
#include "chat_service.h"
#include "shell/home_shell.h"
#include "shots_shell.h"
#include "ui/detached.h"
#include "ui/navigator.h"

#include <QAbstractButton>

#include <stdexcept>

namespace wexa::screens
{

namespace
{
// A dialog that a page opens: the page lives on a hidden navigator that goes with the dialog.
QCoro::Task<QWidget *> dialogOf(QWidget *page, const char *key, std::function<void()> open)
{
    // The page becomes the root before open runs, so it already sits in a navigator when it
    // creates its dialog. On failure the navigator is deleted here, since no dialog exists to take
    // it along.
    auto *navigator = new Navigator();
    navigator->setRoot(page);
    open();
    QWidget *dialog = co_await openedDialog(key);
    if (!dialog) {
        delete navigator;
        throw std::runtime_error("the dialog did not open");
    }
    QObject::connect(dialog, &QObject::destroyed, navigator, &QObject::deleteLater);
    co_return dialog;
}

// The demo's first link of that kind which plays in the app.
QCoro::Task<BizMedia> demoLink(ChatService &service, QString kind)
{
    // A link counts as playable by the end of its address alone, compared with case: for "video",
    // a list of "a.html" and "b.mp4" gives the second. If none matches the first link is used, and
    // an empty list gives a default BizMedia.
    const auto links = co_await service.biz().mediaLinks(service.session().accessToken, kind);
    const QString ending =
        kind == QLatin1String("music") ? QStringLiteral(".mp3") : QStringLiteral(".mp4");
    for (const BizMedia &link : links) {
        if (link.url.endsWith(ending))
            co_return link;
    }
    co_return links.isEmpty() ? BizMedia{} : links.first();
}

// A position in the middle of a game, then one with no move left (not submitted yet).
const Game2048::Board kMidGame = {2, 0, 0, 4, 0, 8, 2, 0, 16, 32, 8, 2, 128, 64, 16, 4};
// Read four to a row, the board has no zero and no two equal neighbours: 2 4 8 16 stands above 32
// 64 128 256, so nothing can slide or merge. Changing one value can bring a move back.
const Game2048::Board kOver = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2, 4, 8, 16, 32, 2048};
} // namespace

QCoro::Task<QWidget *> membershipPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new MembershipPage(*service));
}

QCoro::Task<QWidget *> membershipConfirm(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    auto *page = new MembershipPage(*service);
    // The callback only starts the purchase task and returns, so dialogOf can wait for the
    // confirmation while that task is still in progress.
    co_return co_await dialogOf(page, "confirm-dialog", [page] {
        runDetached(page->buy(QStringLiteral("year")), QStringLiteral("screen buy failed: "));
    });
}

QCoro::Task<QWidget *> vanityPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new VanityPage(*service));
}

QCoro::Task<QWidget *> vanityConfirm(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    auto *page = new VanityPage(*service);
    const auto numbers = co_await service->biz().vanityNumbers(service->session().accessToken);
    // An empty list does not fail the screen; a fixed number takes its place. The callback below
    // captures its own copy.
    const BizVanity number = numbers.isEmpty() ? BizVanity{888888, 188800} : numbers.first();
    co_return co_await dialogOf(page, "confirm-dialog", [page, number] {
        runDetached(page->buy(number), QStringLiteral("screen buy failed: "));
    });
}

QCoro::Task<QWidget *> gamesPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new GamesPage(*service));
}

// Needs a GamesPage on top: the cast is unchecked, here and in gamesOver, and another page type
// would be undefined behaviour.
void gamesMidGame(QWidget *navigator)
{
    auto *page = static_cast<GamesPage *>(topOf(navigator));
    page->game().setBoard(kMidGame, 1436);
    page->refresh();
}

void gamesOver(QWidget *navigator)
{
    auto *page = static_cast<GamesPage *>(topOf(navigator));
    page->game().setBoard(kOver, 16932);
    page->refresh();
}

QCoro::Task<QWidget *> openPlatformPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new OpenPlatformPage(*service));
}

QCoro::Task<QWidget *> openPlatformCreate(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    auto *page = new OpenPlatformPage(*service);
    co_return co_await dialogOf(page, "prompt-dialog", [page] {
        // The button is found by its object name, so that name has to stay the same in the page;
        // findChild gives null for an unknown one.
        page->findChild<QAbstractButton *>(QStringLiteral("open-create"))->click();
    });
}

QCoro::Task<QWidget *> musicPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new MediaPage(*service, QStringLiteral("music")));
}

QCoro::Task<QWidget *> videoPage(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    co_return over(*service, new MediaPage(*service, QStringLiteral("video")));
}

QCoro::Task<QWidget *> audioPlayer(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const BizMedia link = co_await demoLink(*service, QStringLiteral("music"));
    // No page or navigator is created for the player, so nothing has to be deleted when it does
    // not open, and dialogOf is not needed.
    runDetached(playAudio(nullptr, link), QStringLiteral("screen audio failed: "));
    QWidget *dialog = co_await openedDialog("audio-player");
    if (!dialog)
        throw std::runtime_error("the player did not open");
    co_return dialog;
}

QCoro::Task<QWidget *> videoLinkPlayer(ScreenEnv &env)
{
    ChatService *service = co_await env.demoService();
    const BizMedia link = co_await demoLink(*service, QStringLiteral("video"));
    co_return over(*service, videoLinkPage(link));
}

// The games page is ready once its leaderboard has entries, so an empty leaderboard keeps this
// false. List pages are ready when their load ends, and other pages as soon as they are on top.
bool bizBLoaded(QWidget *navigator)
{
    QWidget *top = topOf(navigator);
    if (auto *page = qobject_cast<GamesPage *>(top))
        return !page->leaderboard().isEmpty();
    if (auto *page = qobject_cast<BizListPage *>(top))
        return !page->isLoading();
    return top != nullptr;
}

} // namespace wexa::screens
