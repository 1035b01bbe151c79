#pragma once

#include "biz/biz_records.h"
#include "game_2048.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace wexa
{

class BizScaffold;
class ChatService;
class GameBoard;

// 2048 with a server leaderboard (Discover tile "游戏"). Moves come from the arrow buttons,
// the keyboard's arrow keys and swipes anywhere on the page; the final score is submitted.
// Keys: "games-page", "games-score", "games-over", "games-submit", "games-new",
// "games-up", "games-left", "games-right", "games-down", "games-leaderboard" (the card),
// "games-leaderboard-refresh", "games-rank" (per row).
class GamesPage : public QWidget
{
    Q_OBJECT
public:
    explicit GamesPage(ChatService &chat, QWidget *parent = nullptr);
    // Tests: a game whose new tiles come from the given draws.
    GamesPage(ChatService &chat, Game2048::Random random, QWidget *parent = nullptr);

    Game2048 &game() { return _game; }
    bool isSubmitted() const { return _submitted; }
    const QList<BizGameScore> &leaderboard() const { return _scores; }

    void newGame();
    void move(Game2048::Direction direction);
    QCoro::Task<void> submit();
    QCoro::Task<void> loadScores();
    // Redraws after the game was changed from outside (tests).
    void refresh() { _redraw(); }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _build();
    void _redraw();
    void _redrawScores();

    ChatService &_chat;
    Game2048 _game;
    bool _submitted = false;
    QList<BizGameScore> _scores;
    BizScaffold *_scaffold = nullptr;
    GameBoard *_board = nullptr;
    QLabel *_score = nullptr;
    QLabel *_over = nullptr;
    QPushButton *_submit = nullptr;
    QWidget *_leaderboard = nullptr;
    QVBoxLayout *_leaderboardRows = nullptr;
    QPointF _pressAt;
    quint64 _pressStamp = 0;
    bool _pressing = false;
};

} // namespace wexa
