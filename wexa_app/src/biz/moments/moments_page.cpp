/*
 * Runs the feed page: a composer on top, the posts below it, and further pages fetched while
 * scrolling. Server calls are coroutines that change _moments or the flags and then call
 * _rebuildFeed(), which draws everything below the composer anew from that state. The page can be
 * closed during any wait, so each coroutine holds a QPointer to it and tests that before touching
 * a member again. _generation tells a current answer from one that a newer _load() has overtaken.
 */
#include "moments_page.h"

#include "chat_service.h"
#include "media/image_viewer_page.h"
#include "moment_card.h"
#include "moment_thumbnail.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/icon_loader.h"
#include "ui/screen_route.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kPickedSide = 72;
constexpr int kPickedColumns = 6;
constexpr int kComposerLines = 3;
constexpr int kMomentsColumnWidth = 680;

// The default for _picker. The dialog returns an empty list when it is cancelled, which
// _pickImages() takes as nothing to do.
QStringList chooseImages(QWidget *parent)
{
    return QFileDialog::getOpenFileNames(
        parent, QStringLiteral("添加图片"), QString(),
        QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
}

// A card's outer margins, as SectionCard sets them.
QWidget *inset(QWidget *card)
{
    auto *outer = new QWidget();
    auto *layout = new QVBoxLayout(outer);
    layout->setContentsMargins(12, 6, 12, 6);
    // The layout makes card a child of outer, so deleting outer in _rebuildFeed() deletes the card
    // with it.
    layout->addWidget(card);
    return outer;
}

QWidget *inlineEmptyHint(const QString &text, const QIcon &icon)
{
    auto *box = new QWidget();
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 60, 24, 24);
    layout->setSpacing(12);
    auto *image = new QLabel();
    image->setPixmap(icon.pixmap(52, 52));
    image->setAlignment(Qt::AlignCenter);
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("empty-hint-text"));
    label->setAlignment(Qt::AlignCenter);
    theme::setRole(label, "secondary");
    QFont f = label->font();
    f.setPixelSize(13);
    label->setFont(f);
    layout->addWidget(image);
    layout->addWidget(label);
    return box;
}
} // namespace

// The order of the additions matters. The loading view must be index 0 of _stack and the scroll
// area index 1, and the composer must be the first item of _feed, because _rebuildFeed() relies on
// these positions.
MomentsPage::MomentsPage(ChatService &chat, QWidget *parent)
    : QWidget(parent), _chat(chat), _scaffold(new BizScaffold(QStringLiteral("朋友圈"))),
      _stack(new QStackedWidget()), _scroll(new QScrollArea()), _feed(nullptr),
      _feedBox(new QWidget()), _composer(new QPlainTextEdit()), _pickedRow(new QWidget()),
      _addImages(new QToolButton()), _postButton(new QPushButton(QStringLiteral("发布"))),
      _picker(chooseImages)
{
    setObjectName(QStringLiteral("moments-page"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);

    auto *loading = new QWidget();
    loading->setObjectName(QStringLiteral("moments-loading"));
    auto *centre = new QVBoxLayout(loading);
    centre->addStretch(1);
    centre->addWidget(new Spinner(28, theme::kBrandGreen), 0, Qt::AlignCenter);
    centre->addStretch(1);
    _stack->addWidget(loading);

    _scroll->setObjectName(QStringLiteral("moments-list"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget();
    auto *middle = new QHBoxLayout(content);
    middle->setContentsMargins(0, 0, 0, 0);
    _feedBox->setMaximumWidth(kMomentsColumnWidth);
    middle->addWidget(_feedBox);
    _feed = new QVBoxLayout(_feedBox);
    _feed->setContentsMargins(0, 6, 0, 0);
    _feed->setSpacing(0);
    _feed->addWidget(inset(_buildComposer()));
    _scroll->setWidget(content);
    _stack->addWidget(_scroll);
    _scaffold->setBody(_stack);
    _scaffold->setRefreshAction([this] { return _load(); });
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _onScroll(); });

    // Shows the right view before the first answer arrives; _load() rebuilds again when it does.
    _rebuildFeed();
    runDetached(_load(), QStringLiteral("moments load failed: "));
}

// Places the input widgets created in the constructor into a card and connects them. It is called
// once; later changes go through _rebuildPicked() and _syncComposer(), so the typed text survives
// feed rebuilds.
QWidget *MomentsPage::_buildComposer()
{
    auto *card = new QWidget();
    card->setObjectName(QStringLiteral("moments-composer-card"));
    theme::setRole(card, "card");
    card->setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(8);

    _composer->setObjectName(QStringLiteral("moments-composer"));
    _composer->setPlaceholderText(QStringLiteral("分享你的此刻…"));
    _composer->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; padding: 0; }"));
    // Tab moves on to the next control and does not insert a tab character.
    _composer->setTabChangesFocus(true);
    const int line = _composer->fontMetrics().lineSpacing();
    // Room for three lines plus 12 pixels: a line spacing of 20 gives a height of 72.
    _composer->setFixedHeight(line * kComposerLines + 12);
    column->addWidget(_composer);

    _pickedRow->setObjectName(QStringLiteral("moments-picked"));
    // The grid installs itself on _pickedRow. _rebuildPicked() casts this layout to QGridLayout
    // without a check, so it must stay a grid and exist before the call at the end of this method.
    new QGridLayout(_pickedRow);
    _pickedRow->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_pickedRow);

    auto *row = new QHBoxLayout();
    _addImages->setObjectName(QStringLiteral("moments-add-images"));
    _addImages->setIcon(IconLoader::icon(Icon::Image, theme::kAppBarText));
    _addImages->setIconSize(QSize(22, 22));
    _addImages->setToolTip(QStringLiteral("添加图片"));
    _addImages->setAccessibleName(QStringLiteral("添加图片"));
    _addImages->setCursor(Qt::PointingHandCursor);
    connect(_addImages, &QToolButton::clicked, this, [this] { _pickImages(); });
    _postButton->setObjectName(QStringLiteral("moments-post"));
    theme::setRole(_postButton, "tonal");
    _postButton->setCursor(Qt::PointingHandCursor);
    connect(_postButton, &QPushButton::clicked, this,
            [this] { runDetached(_post(), QStringLiteral("moment post failed: ")); });
    row->addWidget(_addImages);
    row->addStretch(1);
    row->addWidget(_postButton);
    column->addLayout(row);
    _rebuildPicked();
    return card;
}

QString MomentsPage::_token() const
{
    return _chat.session().accessToken;
}

bool MomentsPage::_mine(const BizMoment &moment) const
{
    return moment.authorId == _chat.session().userId;
}

// Fetches the newest page and replaces the whole list, so older pages added by scrolling are
// dropped.
QCoro::Task<void> MomentsPage::_load()
{
    QPointer<MomentsPage> self(this);
    // Each load takes a new number. If a second refresh starts while the first is waiting, the
    // first holds 1 and the member is 2, so the late answer is thrown away, and so is a late
    // error.
    const int generation = ++_generation;
    try {
        BizMomentPage page = co_await _chat.biz().moments(_token());
        // The pointer is tested first, because reading _generation needs a living page.
        if (!self || generation != _generation)
            co_return;
        _moments = std::move(page.items);
        _hasMore = page.hasMore;
        _loading = false;
    } catch (const std::exception &e) {
        if (!self || generation != _generation)
            co_return;
        // The loading view ends after a failure too, so the composer can be reached. Posts from an
        // earlier load stay in place.
        _loading = false;
        toast(this, apiError(e));
    }
    _rebuildFeed();
}

// Appends the next older page. Scrolling calls this many times, so a running request, a finished
// feed or an empty list ends it at once; the last test also protects the call to last() below.
QCoro::Task<void> MomentsPage::_loadMore()
{
    if (_loadingMore || !_hasMore || _moments.isEmpty())
        co_return;
    QPointer<MomentsPage> self(this);
    // The number is only read, not raised: loading more does not outdate a refresh, but a refresh
    // outdates this page.
    const int generation = _generation;
    // Set before the rebuild, both to show the spinner row and because a change of the feed can
    // move the scroll bar and lead back here.
    _loadingMore = true;
    _rebuildFeed();
    try {
        const BizMomentPage page =
            co_await _chat.biz().moments(_token(), _moments.last().createdAt);
        if (!self)
            co_return;
        // The list was loaded again meanwhile: this page follows the old one.
        if (generation == _generation) {
            _moments += page.items;
            _hasMore = page.hasMore;
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        if (generation == _generation)
            toast(this, apiError(e));
    }
    // Cleared for an outdated answer as well, or no further page could ever be loaded.
    _loadingMore = false;
    _rebuildFeed();
}

void MomentsPage::_onScroll()
{
    const QScrollBar *bar = _scroll->verticalScrollBar();
    // The difference is the number of pixels still hidden below the view: with a maximum of 3000
    // and a value of 2900, 100 are left.
    if (bar->maximum() - bar->value() < kLoadMoreMargin)
        runDetached(_loadMore(), QStringLiteral("moments page failed: "));
}

// Uploads the pictures, creates the post from their ids and reloads the feed. A post needs text or
// at least one picture; spaces alone do not count as text. _posting blocks a second start while
// one is running.
QCoro::Task<void> MomentsPage::_post()
{
    const QString text = _composer->toPlainText().trimmed();
    if ((text.isEmpty() && _picked.isEmpty()) || _posting)
        co_return;
    QPointer<MomentsPage> self(this);
    _posting = true;
    _syncComposer();
    // Runs on every way out, including errors and early returns, so the composer does not stay
    // locked. It is also held through the final _load(), so the button keeps its busy text until
    // the feed is fresh.
    auto done = qScopeGuard([self] {
        if (!self)
            return;
        self->_posting = false;
        self->_syncComposer();
    });
    try {
        // A local copy, since the loop waits between files and must not depend on a member that
        // could change or vanish.
        const QStringList files = _picked;
        QStringList ids;
        for (const QString &file : files) {
            // One upload after the other keeps the ids in the order of picking. If one fails,
            // nothing is posted.
            ids.append(co_await _chat.uploadImage(file));
            if (!self)
                co_return;
        }
        co_await _chat.biz().postMoment(_token(), text, ids);
        if (!self)
            co_return;
        // The input is cleared only after the server has accepted the post, so after an error the
        // text and pictures are still there for another try.
        _composer->clear();
        _picked.clear();
        _rebuildPicked();
        co_await _load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

void MomentsPage::_pickImages()
{
    // A full selection is reported before the dialog opens, so the user does not choose in vain.
    if (_picked.size() >= kMaxImages) {
        toast(this, QStringLiteral("最多选择 9 张图片"));
        return;
    }
    QStringList chosen;
    try {
        chosen = _picker(this);
    } catch (const std::exception &e) {
        toast(this, QStringLiteral("无法选择图片：") + failureText(e));
        return;
    }
    if (chosen.isEmpty())
        return;
    // Takes only what still fits: under the limit of 9 named in the message, 7 picked and 5 chosen
    // leave room for 2, so the first two are added and the message is shown.
    const qsizetype room = kMaxImages - _picked.size();
    _picked += chosen.mid(0, room);
    _rebuildPicked();
    if (chosen.size() > room)
        toast(this, QStringLiteral("最多选择 9 张图片"));
}

// Takes the post by value, because the reload deletes the card that owned the original. The new
// count and heart come from the reloaded list and are not worked out here.
QCoro::Task<void> MomentsPage::_like(BizMoment moment)
{
    QPointer<MomentsPage> self(this);
    try {
        co_await _chat.biz().likeMoment(_token(), moment.id);
        if (!self)
            co_return;
        co_await _load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

QCoro::Task<void> MomentsPage::_comment(BizMoment moment)
{
    QPointer<MomentsPage> self(this);
    PromptOptions options;
    options.maxLines = 3;
    const std::optional<QString> text =
        co_await promptText(this, QStringLiteral("评论"), QStringLiteral("说点什么…"), options);
    // No value or an empty text ends the action without a request.
    if (!self || !text || text->isEmpty())
        co_return;
    try {
        co_await _chat.biz().commentMoment(_token(), moment.id, *text);
        if (!self)
            co_return;
        co_await _load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

QCoro::Task<void> MomentsPage::_delete(BizMoment moment)
{
    QPointer<MomentsPage> self(this);
    const bool sure = co_await confirmAction(this, QStringLiteral("删除动态"),
                                             QStringLiteral("删除后不可恢复，确定删除这条动态吗？"),
                                             QStringLiteral("删除"), true);
    if (!self || !sure)
        co_return;
    try {
        co_await _chat.biz().deleteMoment(_token(), moment.id);
        if (!self)
            co_return;
        // Removes the post from the local list without a reload, which keeps the older pages
        // already fetched. The match is by id, as the list may have been replaced during the
        // waits.
        _moments.removeIf([&](const BizMoment &m) { return m.id == moment.id; });
        _rebuildFeed();
        toast(this, QStringLiteral("已删除"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Brings the composer's controls in line with _posting. _rebuildPicked() calls it as well, since
// freshly made badges start enabled. The text field itself stays editable.
void MomentsPage::_syncComposer()
{
    _addImages->setEnabled(!_posting);
    _postButton->setEnabled(!_posting);
    _postButton->setText(_posting ? QStringLiteral("发布中…") : QStringLiteral("发布"));
    for (QToolButton *badge :
         _pickedRow->findChildren<QToolButton *>(QStringLiteral("moments-unpick")))
        badge->setEnabled(!_posting);
}

void MomentsPage::_rebuildPicked()
{
    auto *grid = static_cast<QGridLayout *>(_pickedRow->layout());
    // takeAt() hands over the item, and deleting an item does not delete its widget, so both are
    // deleted.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    grid->setSpacing(8);
    for (int i = 0; i < _picked.size(); ++i) {
        auto *cell = new QWidget();
        // The cell is 8 pixels larger than the picture, 80 by 80. The picture sits at the bottom
        // left and the 18 pixel badge at x = 62, y = 0, so it sticks out 8 pixels at the top and
        // right.
        cell->setFixedSize(kPickedSide + 8, kPickedSide + 8);
        auto *thumb = new MomentThumbnail(
            kPickedSide, IconLoader::icon(Icon::Image, theme::kSecondaryText), cell);
        thumb->move(0, 8);
        thumb->setAccessibleName(QStringLiteral("已选图片 %1").arg(i + 1));
        thumb->loadFile(_picked[i]);
        auto *badge = new QToolButton(cell);
        badge->setObjectName(QStringLiteral("moments-unpick"));
        badge->setIcon(IconLoader::icon(Icon::Close, Qt::white));
        badge->setIconSize(QSize(10, 10));
        badge->setFixedSize(18, 18);
        badge->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,0.6); "
                                            "border-radius: 9px; padding: 0; }"));
        badge->setToolTip(QStringLiteral("移除"));
        badge->setAccessibleName(QStringLiteral("移除图片 %1").arg(i + 1));
        badge->move(kPickedSide + 8 - 18, 0);
        // Captured by path, since an index would be wrong once the list changes. A file picked
        // twice loses one entry per click.
        const QString file = _picked[i];
        connect(badge, &QToolButton::clicked, this, [this, file] {
            _picked.removeOne(file);
            _rebuildPicked();
        });
        grid->addWidget(cell, i / kPickedColumns, i % kPickedColumns, Qt::AlignLeft);
    }
    // The empty column after the last picture column takes the spare width, which keeps the cells
    // together on the left.
    if (!_picked.isEmpty())
        grid->setColumnStretch(kPickedColumns, 1);
    _pickedRow->setVisible(!_picked.isEmpty());
    _syncComposer();
}

void MomentsPage::_rebuildFeed()
{
    // Index 0 is the loading view, index 1 the feed with the composer.
    _stack->setCurrentIndex(_loading ? 0 : 1);
    // Everything after the composer is rebuilt; the composer keeps its text and pictures.
    while (_feed->count() > 1) {
        QLayoutItem *item = _feed->takeAt(1);
        // Spacing and stretch items have no widget; deleting a null pointer does nothing.
        delete item->widget();
        delete item;
    }
    if (_moments.isEmpty()) {
        _feed->addWidget(inlineEmptyHint(QStringLiteral("还没有动态，发布第一条吧"),
                                         IconLoader::icon(Icon::Camera, theme::kHintIcon)));
    }
    // One set of callbacks is copied into every card. They capture the page, which owns the cards
    // through the layout. Each coroutine they start takes its own copy of the post.
    MomentCard::Actions actions;
    actions.like = [this](const BizMoment &m) {
        runDetached(_like(m), QStringLiteral("moment like failed: "));
    };
    actions.comment = [this](const BizMoment &m) {
        runDetached(_comment(m), QStringLiteral("moment comment failed: "));
    };
    actions.remove = [this](const BizMoment &m) {
        runDetached(_delete(m), QStringLiteral("moment delete failed: "));
    };
    actions.openImage = [this](const QString &fileId) {
        // Captures nothing and gets the page and id as parameters, because the lambda object is
        // gone while the coroutine still waits. A QCoro task runs at once up to its first wait, so
        // the page is still there when _chat is read.
        auto open = [](QPointer<MomentsPage> self, QString id) -> QCoro::Task<void> {
            try {
                const QString path = co_await self->_chat.mediaFile(id);
                if (self)
                    pushScreen(self, new ImageViewerPage(path));
            } catch (const std::exception &e) {
                if (self)
                    toast(self, apiError(e));
            }
        };
        runDetached(open(this, fileId), QStringLiteral("moment picture failed: "));
    };
    for (const BizMoment &moment : std::as_const(_moments))
        _feed->addWidget(inset(new MomentCard(_chat, moment, _mine(moment), actions)));

    // The foot of the list has three states: a spinner while a page is loading, an end line when
    // the server has no more, and nothing when more can be fetched or the list is empty.
    if (_loadingMore) {
        auto *more = new QWidget();
        more->setObjectName(QStringLiteral("moments-more"));
        auto *row = new QHBoxLayout(more);
        row->addWidget(new Spinner(18, theme::kBrandGreen), 0, Qt::AlignCenter);
        _feed->addWidget(more);
    } else if (!_hasMore && !_moments.isEmpty()) {
        auto *end = new QLabel(QStringLiteral("没有更多了"));
        end->setObjectName(QStringLiteral("moments-end"));
        end->setAlignment(Qt::AlignCenter);
        theme::setRole(end, "secondary");
        end->setContentsMargins(0, 10, 0, 0);
        _feed->addWidget(end);
    }
    _feed->addSpacing(60);
    // The stretch keeps a short feed at the top. Like the spacing, it comes after the composer, so
    // the next rebuild removes it and they do not pile up.
    _feed->addStretch(1);
}

} // namespace wexa
