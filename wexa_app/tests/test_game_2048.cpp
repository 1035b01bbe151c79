// The 2048 rules as tables of boards and moves, apart from the screen.
#include "biz/games/game_2048.h"
#include "biz/games/swipe_rule.h"

#include <QtTest>

#include <deque>

using namespace wexa;
using Board = Game2048::Board;
using Dir = Game2048::Direction;

// Checks the sliding, merging, scoring, tile-drawing and game-over rules of the 2048 board, plus
// the rule that turns a drag into a direction. Qt Test runs a slot such as slide() once per row of
// its matching _data() table, and QFETCH reads the row's columns by name. Boards, lines and
// directions are table columns, so they have to be registered as metatypes first. Where the place
// of a new tile matters, the game draws from ScriptedRandom instead of its default source. Each
// case builds its own game, so no state passes between them.
Q_DECLARE_METATYPE(Board)
Q_DECLARE_METATYPE(Game2048::Line)
Q_DECLARE_METATYPE(Dir)

namespace
{
// Draws from fixed lists, so a new tile lands where the case says.
struct ScriptedRandom {
    // Both lists are used up from the front. Once empty they yield 0 and 0.0, which puts a 2 in
    // the first empty cell.
    std::deque<int> indexes;
    std::deque<double> units;
    Game2048::Random random()
    {
        // The lambdas capture this, so the ScriptedRandom must outlive the game that draws from
        // it; the tests declare it before the game.
        return {[this](int n) {
                    const int i = indexes.empty() ? 0 : indexes.front();
                    if (!indexes.empty())
                        indexes.pop_front();
                    // The remainder keeps a scripted index inside the n choices offered, so n must
                    // not be 0.
                    return i % n;
                },
                [this] {
                    const double u = units.empty() ? 0.0 : units.front();
                    if (!units.empty())
                        units.pop_front();
                    return u;
                }};
    }
};
} // namespace

class Game2048Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slide_data()
    {
        QTest::addColumn<Game2048::Line>("line");
        QTest::addColumn<Game2048::Line>("expected");
        QTest::addColumn<int>("gained");
        using L = Game2048::Line;
        QTest::newRow("four equal: two merges") << L{2, 2, 2, 2} << L{4, 4, 0, 0} << 8;
        QTest::newRow("three equal: the front pair") << L{2, 2, 2, 0} << L{4, 2, 0, 0} << 4;
        // The 8 made from 4 + 4 ends up beside the old 8, yet they stay apart within one slide;
        // merging again would give 16 and a higher gain.
        QTest::newRow("merged tile does not merge again") << L{4, 4, 8, 0} << L{8, 8, 0, 0} << 8;
        QTest::newRow("two pairs") << L{2, 2, 4, 4} << L{4, 8, 0, 0} << 12;
        QTest::newRow("gaps closed first") << L{0, 2, 0, 2} << L{4, 0, 0, 0} << 4;
        QTest::newRow("nothing to merge") << L{2, 4, 8, 16} << L{2, 4, 8, 16} << 0;
        QTest::newRow("empty") << L{0, 0, 0, 0} << L{0, 0, 0, 0} << 0;
        QTest::newRow("unequal neighbours across a gap") << L{2, 0, 4, 2} << L{2, 4, 2, 0} << 0;
    }
    void slide()
    {
        QFETCH(Game2048::Line, line);
        QFETCH(Game2048::Line, expected);
        QFETCH(int, gained);
        int score = 0;
        // slide() adds its gain to score through the reference, so this comparison has to run
        // before the one on score.
        QCOMPARE(Game2048::slide(line, score), expected);
        QCOMPARE(score, gained);
    }

    // Each board moves once; the new tile (2, drawn at empty index 0) is not part of "after".
    void move_data()
    {
        QTest::addColumn<Board>("before");
        QTest::addColumn<Dir>("direction");
        QTest::addColumn<Board>("after");
        QTest::addColumn<int>("gained");
        QTest::addColumn<bool>("moved");
        // Row 0 is [2, 2, 4, 4].
        const Board row{2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("row left") << row << Dir::Left
                                  << Board{4, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 12
                                  << true;
        // Merging starts at the edge moved towards: 4 + 4 fills cell 3 with 8, then 2 + 2 fills
        // cell 2 with 4, gaining 12.
        QTest::newRow("row right")
            << row << Dir::Right << Board{0, 0, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 12
            << true;
        // Column 0 is [2, 2, 2, 0] from the top.
        const Board column{2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("column up")
            << column << Dir::Up << Board{4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << 4
            << true;
        // The lower two 2s merge into cell 12 and the top one stops in cell 8; moving up pairs the
        // upper two instead.
        QTest::newRow("column down")
            << column << Dir::Down << Board{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0} << 4
            << true;
        const Board packed{2, 4, 0, 0, 8, 2, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("packed left does not move") << packed << Dir::Left << packed << 0 << false;
        QTest::newRow("packed up does not move") << packed << Dir::Up << packed << 0 << false;
    }
    void move()
    {
        QFETCH(Board, before);
        QFETCH(Dir, direction);
        QFETCH(Board, after);
        QFETCH(int, gained);
        QFETCH(bool, moved);
        ScriptedRandom random;
        Game2048 game(random.random());
        // Starting from 100 shows that a move adds its gain to the score rather than replacing it.
        game.setBoard(before, 100);
        QCOMPARE(game.move(direction), moved);
        QCOMPARE(game.score(), 100 + gained);
        Board board = game.board();
        int added = 0;
        // The only difference allowed from "after" is a 2 on an empty cell. It is counted and
        // wiped so that the whole boards can be compared below. For "row left" that is cell 2, the
        // first one empty after the slide.
        for (size_t i = 0; i < 16; ++i)
            if (board[i] != after[i]) {
                QCOMPARE(after[i], 0); // the new tile lands on an empty cell only
                QCOMPARE(board[i], 2);
                board[i] = 0;
                ++added;
            }
        QCOMPARE(board, after);
        QCOMPARE(added, moved ? 1 : 0);
    }

    void newGameHasTwoSmallTilesAndNoScore()
    {
        for (int round = 0; round < 50; ++round) {
            Game2048 game;
            // A full board without equal neighbours and a score of 77 make the game over, so
            // newGame() has to clear the tiles, the score and the over state.
            game.setBoard(Board{2, 4, 8, 16, 32, 64, 128, 256, 2, 4, 8, 16, 32, 64, 128, 256}, 77);
            QVERIFY(game.over());
            game.newGame();
            int tiles = 0;
            for (int value : game.board()) {
                QVERIFY(value == 0 || value == 2 || value == 4);
                tiles += value != 0;
            }
            QCOMPARE(tiles, 2);
            QCOMPARE(game.score(), 0);
            QVERIFY(!game.over());
        }
    }

    void newTileFollowsTheDrawsInOrder()
    {
        ScriptedRandom random;
        // The second index counts through the 15 cells still empty after the first tile. The units
        // choose the value: 0.95 gives a 4, 0.5 a 2.
        random.indexes = {3, 0};
        random.units = {0.95, 0.5};
        Game2048 game(random.random());
        game.newGame();
        // Empty cells 0..15: index 3 takes cell 3 with a 4; then index 0 takes cell 0 with a 2.
        QCOMPARE(game.board()[3], 4);
        QCOMPARE(game.board()[0], 2);
    }

    void lastTileEndsTheGame()
    {
        // One empty cell; moving left leaves it empty at the end of row 3, where the 2 lands
        // with no equal neighbour.
        ScriptedRandom random;
        Game2048 game(random.random());
        // Row 3 becomes 16, 8, 4 and a gap at cell 15. The 2 drawn there has a 4 to its left and a
        // 16 above, so no move remains.
        game.setBoard(Board{2, 4, 8, 16, 16, 8, 4, 2, 2, 4, 8, 16, 0, 16, 8, 4});
        QVERIFY(!game.over());
        QVERIFY(game.move(Dir::Left));
        QCOMPARE(game.board(), (Board{2, 4, 8, 16, 16, 8, 4, 2, 2, 4, 8, 16, 16, 8, 4, 2}));
        QVERIFY(game.over());
        const Board end = game.board();
        QVERIFY(!game.move(Dir::Right));
        QCOMPARE(game.board(), end);
    }

    // A drag's move: its longer axis and direction, at 100 logical pixels per second or faster.
    void swipe_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("expected"); // -1: no move
        QTest::newRow("fast right") << 120.0 << 10.0 << qint64(200) << int(Dir::Right);
        QTest::newRow("fast left") << -120.0 << 30.0 << qint64(200) << int(Dir::Left);
        // Screen coordinates grow downwards, so a positive dy means Down.
        QTest::newRow("fast down") << 5.0 << 90.0 << qint64(100) << int(Dir::Down);
        QTest::newRow("fast up") << -20.0 << -90.0 << qint64(100) << int(Dir::Up);
        QTest::newRow("exactly 100 px/s") << 100.0 << 0.0 << qint64(1000) << int(Dir::Right);
        QTest::newRow("slower than 100 px/s") << 99.0 << 0.0 << qint64(1000) << -1;
        // About 2 pixels in 80 ms is roughly 25 pixels per second, well under the limit.
        QTest::newRow("a click") << 2.0 << 1.0 << qint64(80) << -1;
        QTest::newRow("no duration, no speed") << 200.0 << 0.0 << qint64(0) << -1;
    }
    void swipe()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(qint64, ms);
        QFETCH(int, expected);
        const auto direction = swipeDirection(dx, dy, ms);
        // An empty result is mapped to -1 so that one int column can hold both outcomes.
        QCOMPARE(direction ? int(*direction) : -1, expected);
    }

    void fullBoardWithAPairGoesOn()
    {
        // The only pair is side by side in row 0; the next board has only a vertical pair, cells 0
        // and 4.
        QVERIFY(Game2048::canMove(Board{2, 2, 8, 16, 16, 8, 4, 2, 2, 4, 8, 16, 16, 8, 4, 2}));
        QVERIFY(Game2048::canMove(Board{2, 4, 8, 16, 2, 8, 4, 32, 64, 4, 8, 16, 16, 8, 4, 2}));
        // Cells 3 and 4 both hold 16 but lie in different rows, so neighbours in the array must
        // not count as a pair across a row's end.
        QVERIFY(!Game2048::canMove(Board{2, 4, 8, 16, 16, 8, 4, 2, 2, 4, 8, 16, 16, 8, 4, 2}));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// here as well.
QTEST_MAIN(Game2048Test)
#include "test_game_2048.moc"
