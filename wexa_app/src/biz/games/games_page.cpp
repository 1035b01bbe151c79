/*
 * Joins a 2048 game to its screen and to a leaderboard fetched from the server. Buttons, arrow
 * keys and swipes all end in one move method, which redraws after a changed board and submits the
 * score by itself when the game ends. Submitting and loading are coroutines that may outlive the
 * page, so they check that it still exists after each wait before touching it. The submitted flag
 * ties these parts together: it stops a second submission, decides whether the submit button
 * shows, and is cleared by a new game or a failed submission.
 */
#include "games_page.h"

#include "biz/kit/card_column.h"
#include "chat_service.h"
#include "game_board.h"
#include "swipe_rule.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kShownScores = 10;
const QColor kOrange(0xF5, 0x7C, 0x00);

// The button is made without a parent; it gets one when its layout is installed on a widget.
QToolButton *arrowButton(Icon icon, const QString &key, const QString &name)
{
    auto *button = new QToolButton();
    button->setObjectName(key);
    button->setIcon(IconLoader::icon(icon, QColor(119, 110, 101)));
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(52, 44);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid "
                                         "#DDD; border-radius: 10px; } QToolButton:pressed { "
                                         "background: #EEE; }"));
    return button;
}
} // namespace

GamesPage::GamesPage(ChatService &chat, QWidget *parent) : QWidget(parent), _chat(chat)
{
    _build();
}

// The draws have to be in the game before _build runs, because _build already starts the first
// game and places two tiles.
GamesPage::GamesPage(ChatService &chat, Game2048::Random random, QWidget *parent)
    : QWidget(parent), _chat(chat), _game(std::move(random))
{
    _build();
}

void GamesPage::_build()
{
    setObjectName(QStringLiteral("games-page"));
    // Lets the page itself hold the focus, which the arrow shortcuts below depend on.
    setFocusPolicy(Qt::StrongFocus);
    _scaffold = new BizScaffold(QStringLiteral("游戏"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);
    auto *refreshScores = _scaffold->addAction(
        IconLoader::icon(Icon::Trophy, theme::kAppBarText), QStringLiteral("刷新排行榜"),
        [this] { runDetached(loadScores(), QStringLiteral("leaderboard failed: ")); });
    refreshScores->setObjectName(QStringLiteral("games-leaderboard-refresh"));

    auto *area = new QScrollArea();
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget();
    auto *middle = new QHBoxLayout(content);
    middle->setContentsMargins(0, 0, 0, 0);
    auto *columnBox = new QWidget();
    columnBox->setMaximumWidth(460);
    middle->addWidget(columnBox);
    auto *column = new QVBoxLayout(columnBox);
    column->setContentsMargins(12, 10, 12, 88);
    column->setSpacing(10);

    QVBoxLayout *headColumn = nullptr;
    QWidget *head = bizCard(&headColumn);
    auto *headRow = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->addWidget(textLabel(QStringLiteral("2048"), 30, 800, QColor(119, 110, 101)));
    titles->addWidget(
        textLabel(QStringLiteral("滑动合并数字，挑战最高分"), 12, 400, theme::kSecondaryText));
    headRow->addLayout(titles, 1);
    auto *scoreBox = new QFrame();
    // The leading dot limits the style to QFrame itself. QLabel derives from QFrame, so without it
    // the labels inside would get the same background and rounded corners.
    scoreBox->setStyleSheet(
        QStringLiteral(".QFrame { background: rgb(187, 173, 160); border-radius: 8px; }"));
    auto *scoreColumn = new QVBoxLayout(scoreBox);
    scoreColumn->setContentsMargins(14, 6, 14, 6);
    auto *scoreLabel = textLabel(QStringLiteral("得分"), 11, 400, QColor(238, 228, 218));
    scoreLabel->setAlignment(Qt::AlignCenter);
    scoreColumn->addWidget(scoreLabel);
    _score = textLabel(QStringLiteral("0"), 18, 700, Qt::white);
    _score->setObjectName(QStringLiteral("games-score"));
    _score->setAlignment(Qt::AlignCenter);
    scoreColumn->addWidget(_score);
    headRow->addWidget(scoreBox);
    headColumn->addLayout(headRow);
    column->addWidget(head);

    _board = new GameBoard();
    column->addWidget(_board, 0, Qt::AlignHCenter);
    // Replaces the size limits the board set for itself, so here its side is 360 and its digits
    // are drawn at their base size.
    _board->setFixedSize(360, 360);

    _over = textLabel(QString(), 15, 600, theme::kError);
    _over->setObjectName(QStringLiteral("games-over"));
    _over->setAlignment(Qt::AlignCenter);
    column->addWidget(_over);
    auto *hint = textLabel(QStringLiteral("手机滑动 / 桌面方向键（下方按钮）"), 12, 400,
                           theme::kSecondaryText);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    using D = Game2048::Direction;
    auto *up = arrowButton(Icon::ArrowUp, QStringLiteral("games-up"), QStringLiteral("上"));
    auto *left = arrowButton(Icon::ArrowLeft, QStringLiteral("games-left"), QStringLiteral("左"));
    auto *right =
        arrowButton(Icon::ArrowRight, QStringLiteral("games-right"), QStringLiteral("右"));
    auto *down = arrowButton(Icon::ArrowDown, QStringLiteral("games-down"), QStringLiteral("下"));
    for (auto [button, direction] : {std::pair{up, D::Up}, std::pair{left, D::Left},
                                     std::pair{right, D::Right}, std::pair{down, D::Down}}) {
        // A plain copy for the lambda, since capturing a structured binding is not allowed in
        // C++17.
        const D d = direction;
        connect(button, &QToolButton::clicked, this, [this, d] { move(d); });
    }
    column->addWidget(up, 0, Qt::AlignHCenter);
    auto *middleRow = new QHBoxLayout();
    middleRow->addStretch(1);
    middleRow->addWidget(left);
    middleRow->addSpacing(60);
    middleRow->addWidget(right);
    middleRow->addStretch(1);
    column->addLayout(middleRow);
    column->addWidget(down, 0, Qt::AlignHCenter);
    // The keyboard's arrows move wherever the focus is on the page: as shortcuts they come
    // before the scroll area, which would take them for scrolling.
    for (auto [key, direction] :
         {std::pair{Qt::Key_Up, D::Up}, std::pair{Qt::Key_Left, D::Left},
          std::pair{Qt::Key_Right, D::Right}, std::pair{Qt::Key_Down, D::Down}}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        // Active only while the focus is on the page or one of its children, so arrow keys used
        // elsewhere in the window do not move tiles.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        const D d = direction;
        connect(shortcut, &QShortcut::activated, this, [this, d] { move(d); });
    }

    _submit = new QPushButton(QStringLiteral("提交成绩"));
    _submit->setObjectName(QStringLiteral("games-submit"));
    theme::setRole(_submit, "tonal");
    connect(_submit, &QPushButton::clicked, this,
            [this] { runDetached(submit(), QStringLiteral("score submit failed: ")); });
    column->addWidget(_submit, 0, Qt::AlignHCenter);

    column->addWidget(textLabel(QStringLiteral("排行榜"), 15, 600));
    QVBoxLayout *boardColumn = nullptr;
    _leaderboard = bizCard(&boardColumn, QStringLiteral("games-leaderboard"));
    // Kept because _redrawScores empties and refills this column while the card around it stays.
    _leaderboardRows = boardColumn;
    column->addWidget(_leaderboard);
    column->addStretch(1);
    area->setWidget(content);
    _scaffold->setBody(area);

    auto *newGameButton =
        floatingButton(QStringLiteral("games-new"), IconLoader::icon(Icon::Refresh, Qt::white),
                       QStringLiteral("新游戏"));
    connect(newGameButton, &QPushButton::clicked, this, [this] { newGame(); });
    _scaffold->setFloatingButton(newGameButton);

    // Swipes anywhere on the page: the drag's start and end reach this filter from every
    // part that does not take the mouse itself.
    for (QWidget *w : {static_cast<QWidget *>(area->viewport()), content, columnBox,
                       static_cast<QWidget *>(_board), head})
        w->installEventFilter(this);

    // These calls come last because they write to the board, the labels, the submit button and the
    // leaderboard rows, all of which must exist by now. The empty-list text stands in the card
    // until the first load succeeds.
    newGame();
    _redrawScores();
    runDetached(loadScores(), QStringLiteral("leaderboard failed: "));
}

// Drops a running game without sending its score. Clearing the flag lets the next result be
// submitted.
void GamesPage::newGame()
{
    _game.newGame();
    _submitted = false;
    _redraw();
}

void GamesPage::move(Game2048::Direction direction)
{
    // A move that changes nothing, or comes after the end, needs neither a redraw nor a
    // submission.
    if (!_game.move(direction))
        return;
    _redraw();
    if (_game.over() && !_submitted)
        runDetached(submit(), QStringLiteral("score submit failed: "));
}

// Sends the current score once. It is started by the move that ends the game and by the button; a
// score of zero or one already marked as submitted is not sent.
QCoro::Task<void> GamesPage::submit()
{
    if (_submitted || _game.score() <= 0)
        co_return;
    QPointer<GamesPage> self(this);
    // Set before the first wait, so a second call made while the request is under way returns at
    // once. The redraw hides the button for the same time.
    _submitted = true;
    _redraw();
    try {
        // The score is read before the wait, so a new game started meanwhile does not change what
        // is sent.
        co_await _chat.biz().submitScore(_chat.session().accessToken, _game.score());
        if (!self)
            co_return;
        // loadScores handles its own std::exception failures, so a leaderboard that cannot be
        // fetched does not reach the handler below and make a score that was already sent look
        // unsent.
        co_await loadScores();
        // The page may have gone during the second wait too. If a new game is already running, the
        // message is left out, as it would refer to the earlier one.
        if (self && _game.over())
            toast(this, QStringLiteral("成绩已提交"));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // Makes the score submittable again, and the redraw brings the button back while the
        // finished game is still shown.
        _submitted = false;
        _redraw();
        toast(this, apiError(e));
    }
}

// Replaces the list only when the whole answer has arrived, so a failed refresh leaves the
// previous rows on screen and shows no message.
QCoro::Task<void> GamesPage::loadScores()
{
    QPointer<GamesPage> self(this);
    try {
        auto scores = co_await _chat.biz().leaderboard(_chat.session().accessToken);
        if (!self)
            co_return;
        _scores = std::move(scores);
        _redrawScores();
    } catch (const std::exception &) {
        // the leaderboard stays as it was
    }
}

void GamesPage::_redraw()
{
    _board->setBoard(_game.board());
    _score->setText(QString::number(_game.score()));
    _over->setText(QStringLiteral("游戏结束 · 得分 ") + QString::number(_game.score()));
    _over->setVisible(_game.over());
    // Since the end of a game submits by itself, the button mainly serves to retry after a
    // failure.
    _submit->setVisible(_game.over() && !_submitted);
}

void GamesPage::_redrawScores()
{
    // takeAt hands the item over to the caller, and deleting an item does not delete its widget,
    // so both are deleted here. The labels of a row go with the row widget, their parent.
    while (QLayoutItem *item = _leaderboardRows->takeAt(0)) {
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        // For a nested layout widget() is null, which delete accepts; deleting the item then
        // removes the layout itself.
        delete item->widget();
        delete item;
    }
    if (_scores.isEmpty()) {
        _leaderboardRows->addWidget(textLabel(QStringLiteral("暂无成绩，成为第一个上榜的人"), 13,
                                              400, theme::kSecondaryText));
        return;
    }
    // Ranks come from the position in the list as received, without sorting here. With 12 entries,
    // ranks 1 to 10 are shown, the first three in orange.
    for (int i = 0; i < qMin(kShownScores, int(_scores.size())); ++i) {
        const BizGameScore &entry = _scores.at(i);
        auto *row = new QWidget();
        row->setObjectName(QStringLiteral("games-rank"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto *rank =
            textLabel(QString::number(i + 1), 15, 700, i < 3 ? kOrange : theme::kSecondaryText);
        rank->setFixedWidth(28);
        line->addWidget(rank);
        line->addWidget(textLabel(QStringLiteral("Wexa号 ") + QString::number(entry.wexaNo), 14),
                        1);
        line->addWidget(textLabel(QString::number(entry.score), 14, 700));
        _leaderboardRows->addWidget(row);
    }
}

void GamesPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Gives the arrow shortcuts their focus as soon as the page appears, without a click first.
    setFocus();
}

// Turns a left-button drag into a move and passes the events on. One press can arrive several
// times, as the board and its parents are all watched and an unhandled mouse event travels
// upwards; storing the same position and time again changes nothing.
bool GamesPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            _pressAt = mouse->globalPosition();
            // The events' own times: a busy event loop does not slow the swipe down.
            _pressStamp = mouse->timestamp();
            _pressing = true;
            setFocus();
        }
    } else if (event->type() == QEvent::MouseButtonRelease && _pressing) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Cleared before the move, so the same release reaching a watched parent does not move the
        // tiles a second time.
        _pressing = false;
        // Global positions keep the difference independent of which widget reports the event: from
        // (300, 200) to (180, 210) gives (-120, 10). When swipeDirection returns no direction, the
        // drag is ignored.
        const QPointF delta = mouse->globalPosition() - _pressAt;
        if (const auto direction =
                swipeDirection(delta.x(), delta.y(), qint64(mouse->timestamp() - _pressStamp)))
            move(*direction);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace wexa
