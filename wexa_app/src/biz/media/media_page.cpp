/*
 * Lists the music or video links that users have shared, and lets the user add one. load() fetches
 * the entries into _links, and redraw() turns them into a banner and one card per entry. A click
 * on a card runs open(), which plays the link or copies it, while the floating button runs
 * _share(), which asks for the details, checks them, sends them and loads the list again. The kind
 * given to the constructor selects the wording, the colours, the icons and the set of links that
 * can be played.
 */
#include "media_page.h"

#include "biz/kit/card_column.h"
#include "biz/kit/click_card.h"
#include "biz/kit/form_dialog.h"
#include "chat_service.h"
#include "media_link_rules.h"
#include "media_players.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/screen_route.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

// The base class is initialised before _kind, so the title is chosen while kind still holds its
// text; only then is it moved.
MediaPage::MediaPage(ChatService &chat, QString kind, QWidget *parent)
    : BizListPage(chat,
                  kind == QLatin1String("music") ? QStringLiteral("Wexa音乐")
                                                 : QStringLiteral("Wexa视频"),
                  QStringLiteral("media-page"), QStringLiteral("media-loading"), parent),
      _kind(std::move(kind))
{
    addList(QStringLiteral("media-list"));
    setFloatingAction(QStringLiteral("media-share"), IconLoader::icon(Icon::Plus, Qt::white),
                      _music() ? QStringLiteral("分享音乐") : QStringLiteral("分享视频"),
                      [this] { return _share(); });
    // Comes last because load() and redraw() need both _kind and the list.
    start();
}

QCoro::Task<void> MediaPage::load()
{
    co_await loadInto(chat().biz().mediaLinks(token(), _kind), _links);
}

// Builds all widgets anew from _links and reuses none of the earlier cards, so nothing that must
// survive a reload may be kept in a card.
void MediaPage::redraw()
{
    const QColor accent = _music() ? QColor(0xFB8C00) : QColor(0x00897B);
    QList<QWidget *> items;
    QVBoxLayout *bannerColumn = nullptr;
    QWidget *banner = bizCard(&bannerColumn, QStringLiteral("media-banner"));
    // The dot in ".QFrame" limits the rule to widgets whose class is exactly QFrame. QLabel
    // derives from QFrame, and without the dot each label on the banner would get its own gradient
    // and rounded corners.
    banner->setStyleSheet(
        QStringLiteral(".QFrame { border-radius: 10px; background: qlineargradient(x1:0, y1:0, "
                       "x2:1, y2:1, stop:0 %1, stop:1 %2); }")
            // Shades deep enough for white 12-pixel text (at least 4.5:1 at both ends).
            .arg(_music() ? QStringLiteral("#C25400") : QStringLiteral("#00796B"),
                 _music() ? QStringLiteral("#A84700") : QStringLiteral("#00695C")));
    auto *bannerRow = new QHBoxLayout();
    auto *bannerIcon = new QLabel();
    bannerIcon->setPixmap(
        IconLoader::icon(_music() ? Icon::MusicNote : Icon::Film, Qt::white).pixmap(36, 36));
    bannerRow->addWidget(bannerIcon);
    auto *bannerText = new QVBoxLayout();
    bannerText->addWidget(textLabel(_music() ? QStringLiteral("分享你正在听的歌")
                                             : QStringLiteral("分享值得看的视频"),
                                    17, 700, Qt::white));
    auto *note = textLabel(QStringLiteral("直链音频/视频可点击站内播放；网页链接会复制到剪贴板。"),
                           12, 400, Qt::white);
    note->setWordWrap(true);
    bannerText->addWidget(note);
    bannerRow->addLayout(bannerText, 1);
    bannerColumn->addLayout(bannerRow);
    items << banner;
    // The banner stays above the hint, so the page is not blank when there are no entries.
    if (_links.isEmpty())
        items << emptyListHint(
            _music() ? QStringLiteral("还没有人分享音乐") : QStringLiteral("还没有人分享视频"),
            IconLoader::icon(_music() ? Icon::MusicNote : Icon::Film, theme::kHintIcon));
    for (const BizMedia &media : std::as_const(_links)) {
        // The entry is captured by value: a reload replaces _links while a card may still be
        // clicked, and a reference into the list would dangle.
        auto *card = new ClickCard(QStringLiteral("media-card"), [this, media] {
            runDetached(open(media), QStringLiteral("media open failed: "));
        });
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *icon = new QLabel();
        icon->setFixedSize(42, 42);
        icon->setAlignment(Qt::AlignCenter);
        QColor pale = accent;
        // Alpha 32 of 255 gives a tint of about one eighth. HexArgb is needed below because the
        // plain name() drops the alpha; the music colour becomes "#20fb8c00".
        pale.setAlpha(32);
        icon->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 8px;").arg(pale.name(QColor::HexArgb)));
        icon->setPixmap(
            IconLoader::icon(_music() ? Icon::MusicNote : Icon::Film, accent).pixmap(24, 24));
        row->addWidget(icon);
        auto *text = new QVBoxLayout();
        text->setSpacing(3);
        auto *title = textLabel(media.title, 15, 600);
        // The title is typed in by users, so it is shown literally; automatic detection could take
        // tags in it for rich text.
        title->setTextFormat(Qt::PlainText);
        // Overrides the minimum width that the label derives from its text, so a long title can be
        // squeezed instead of widening the card.
        title->setMinimumWidth(1);
        text->addWidget(title);
        auto *meta =
            textLabel((media.artist.isEmpty() ? QStringLiteral("未知来源") : media.artist) +
                          QStringLiteral(" · 分享者 Wexa号 ") + QString::number(media.sharerWexaNo),
                      12, 400, theme::kSecondaryText);
        meta->setTextFormat(Qt::PlainText);
        text->addWidget(meta);
        row->addLayout(text, 1);
        // The same test as in open(), so the icon and the accessible name agree with what a click
        // does.
        const bool inApp = playsInApp(_kind, media.url);
        auto *mark = new QLabel();
        mark->setObjectName(inApp ? QStringLiteral("media-plays") : QStringLiteral("media-copies"));
        mark->setPixmap((inApp ? IconLoader::icon(Icon::Play, accent)
                               : IconLoader::icon(Icon::OpenExternal, theme::kSecondaryText))
                            .pixmap(22, 22));
        row->addWidget(mark);
        card->setAccessibleName(
            media.title + (inApp ? QStringLiteral("，站内播放") : QStringLiteral("，复制链接")));
        items << card;
    }
    list()->setItems(items);
}

// Takes the entry by value, so the coroutine has its own copy while it is suspended, whatever
// happens to _links or to the card.
QCoro::Task<void> MediaPage::open(BizMedia media)
{
    if (!playsInApp(_kind, media.url)) {
        QGuiApplication::clipboard()->setText(media.url);
        toast(this, QStringLiteral("链接已复制，可粘贴到浏览器打开"));
        co_return;
    }
    // Audio holds this coroutine until its dialog closes; for video it ends as soon as the page is
    // pushed.
    if (_music())
        co_await playAudio(this, media);
    else
        pushScreen(this, videoLinkPage(media));
}

QCoro::Task<void> MediaPage::_share()
{
    // The page can be destroyed while the form or a request is pending, so self is tested after
    // each co_await before a member is used.
    QPointer<MediaPage> self(this);
    // The answers are read back by position: 0 is the title, 1 the artist, 2 the link. A change of
    // order here has to be made at the values->at() calls too.
    const QList<FormField> fields = {
        FormField{QStringLiteral("media-title"),
                  _music() ? QStringLiteral("歌曲名") : QStringLiteral("视频标题"),
                  {},
                  1,
                  false,
                  100},
        FormField{QStringLiteral("media-artist"),
                  _music() ? QStringLiteral("歌手") : QStringLiteral("作者/来源"),
                  {},
                  1,
                  false,
                  60},
        FormField{
            QStringLiteral("media-url"), QStringLiteral("链接（http/https）"), {}, 1, false, 1000}};
    const auto values =
        co_await askForm(this, QStringLiteral("media-form"),
                         _music() ? QStringLiteral("分享音乐") : QStringLiteral("分享视频"), fields,
                         QStringLiteral("分享"));
    if (!self || !values)
        co_return;
    // Trimming comes before the check: a title of spaces then counts as empty, and a blank pasted
    // after the link does not make isShareableLink() refuse it. The artist may stay empty; the
    // card shows a substitute text for it.
    const QString title = values->at(0).trimmed();
    const QString url = values->at(2).trimmed();
    // The server's rule, so that a link it would refuse gets this page's words.
    if (title.isEmpty() || !isShareableLink(url)) {
        toast(this, QStringLiteral("请填写名称与合法链接"));
        co_return;
    }
    try {
        co_await chat().biz().shareMedia(token(), _kind, title, values->at(1).trimmed(), url);
        if (!self)
            co_return;
        // The new entry is not added to _links by hand; the list is fetched again, so it shows
        // what the server holds.
        co_await load();
        if (self)
            toast(this, QStringLiteral("已分享"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

} // namespace wexa
