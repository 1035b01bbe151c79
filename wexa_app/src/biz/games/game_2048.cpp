/*
 * Holds a 2048 position and applies the rules to it. A move is worked out on a separate board, and
 * only a changed result replaces the current one, adds to the score and draws a new tile. Every
 * direction is reduced to four lines read from the side moved towards, so one sliding routine
 * serves them all. The game-over flag follows from the board after a move or a set position, and
 * once set it blocks moves until a new game or another position.
 */
#include "game_2048.h"

#include <optional>
#include <vector>

namespace wexa
{

Game2048::Game2048() : _engine(std::random_device{}())
{
    // Both draws capture this and use its engine, so they work only while the object stays where
    // it was built.
    _random.index = [this](int n) { return std::uniform_int_distribution<int>(0, n - 1)(_engine); };
    _random.unit = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(_engine); };
}

Game2048::Game2048(Random random) : _random(std::move(random)) {}

void Game2048::newGame()
{
    _board.fill(0);
    _score = 0;
    _over = false;
    _addRandom();
    _addRandom();
}

void Game2048::setBoard(const Board &board, int score)
{
    _board = board;
    _score = score;
    _over = !canMove(_board);
}

void Game2048::_addRandom()
{
    std::vector<int> empty;
    for (int i = 0; i < 16; ++i)
        if (_board[size_t(i)] == 0)
            empty.push_back(i);
    if (empty.empty())
        return;
    // Position first, then value: 2 nine times in ten, otherwise 4.
    const int cell = empty[size_t(_random.index(int(empty.size())))];
    _board[size_t(cell)] = _random.unit() < 0.9 ? 2 : 4;
}

Game2048::Line Game2048::slide(const Line &line, int &gained)
{
    Line packed{};
    size_t count = 0;
    for (int value : line)
        if (value != 0)
            packed[count++] = value;
    Line out{};
    size_t written = 0;
    // Pairs are compared in the packed input, not in the output, so a merged tile cannot merge
    // again: 2 2 4 0 becomes 4 4 0 0 and gains 4.
    for (size_t i = 0; i < count; ++i) {
        if (i + 1 < count && packed[i] == packed[i + 1]) {
            out[written++] = packed[i] * 2;
            gained += packed[i] * 2;
            ++i;
        } else {
            out[written++] = packed[i];
        }
    }
    return out;
}

bool Game2048::canMove(const Board &board)
{
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const int value = board[size_t(row * 4 + col)];
            if (value == 0)
                return true;
            // Looking right and down is enough: each neighbouring pair is met from its left or
            // upper cell.
            if (col < 3 && value == board[size_t(row * 4 + col + 1)])
                return true;
            if (row < 3 && value == board[size_t((row + 1) * 4 + col)])
                return true;
        }
    return false;
}

bool Game2048::move(Direction direction)
{
    if (_over)
        return false;
    Board next{};
    int gained = 0;
    for (int k = 0; k < 4; ++k) {
        // Board indices of line k, starting at the side moved towards: for k = 1, Right gives 7 6
        // 5 4 and Up gives 1 5 9 13.
        std::array<size_t, 4> cells{};
        for (int i = 0; i < 4; ++i) {
            switch (direction) {
            case Direction::Left:
                cells[size_t(i)] = size_t(k * 4 + i);
                break;
            case Direction::Right:
                cells[size_t(i)] = size_t(k * 4 + 3 - i);
                break;
            case Direction::Up:
                cells[size_t(i)] = size_t(k + 4 * i);
                break;
            case Direction::Down:
                cells[size_t(i)] = size_t(k + 4 * (3 - i));
                break;
            }
        }
        Line line{};
        for (size_t i = 0; i < 4; ++i)
            line[i] = _board[cells[i]];
        const Line slid = slide(line, gained);
        for (size_t i = 0; i < 4; ++i)
            next[cells[i]] = slid[i];
    }
    if (next == _board)
        return false;
    _board = next;
    _score += gained;
    _addRandom();
    // Checked only after the new tile is in, since that tile may fill the last free cell.
    _over = !canMove(_board);
    return true;
}

std::optional<Game2048::Direction> Game2048::directionOf(std::string_view word)
{
    if (word == "left")
        return Direction::Left;
    if (word == "right")
        return Direction::Right;
    if (word == "up")
        return Direction::Up;
    if (word == "down")
        return Direction::Down;
    return std::nullopt;
}

} // namespace wexa
