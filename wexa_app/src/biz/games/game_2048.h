#pragma once

#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string_view>

namespace wexa
{

// The rules of 2048 on a 4×4 board, free of any screen: cells row by row (index = row × 4 +
// column, row 0 at the top), 0 for an empty cell. Tiles merge at most once per move; the pair
// nearest the side moved towards merges first.
class Game2048
{
public:
    using Board = std::array<int, 16>;
    using Line = std::array<int, 4>;
    enum class Direction { Left, Right, Up, Down };

    // Draws for a new tile: an index in [0, n) and a real number in [0, 1).
    struct Random {
        std::function<int(int)> index;
        std::function<double()> unit;
    };

    Game2048();                       // seeded by the platform
    explicit Game2048(Random random); // for tests
    Game2048(const Game2048 &) = delete;
    Game2048 &operator=(const Game2048 &) = delete;

    // Clears the board and the score and adds two random tiles.
    void newGame();
    // Makes the move; false when it changes nothing (then no tile is added).
    bool move(Direction direction);
    // Sets a position as it is (tests and restored games); over follows from the board.
    void setBoard(const Board &board, int score = 0);

    const Board &board() const { return _board; }
    int score() const { return _score; }
    bool over() const { return _over; }

    // Slides one line towards its first element; adds the merged sums to gained.
    static Line slide(const Line &line, int &gained);
    static bool canMove(const Board &board);
    static std::optional<Direction> directionOf(std::string_view word);

private:
    void _addRandom();

    Board _board{};
    int _score = 0;
    bool _over = false;
    Random _random;
    std::mt19937 _engine;
};

} // namespace wexa
