#pragma once

#include "game_2048.h"

#include <QColor>
#include <QWidget>

namespace wexa
{

// Paints a 2048 board: a brown-grey square holding 16 rounded cells in the colours of their
// values. Key: "games-board".
class GameBoard : public QWidget
{
    Q_OBJECT
public:
    explicit GameBoard(QWidget *parent = nullptr);

    void setBoard(const Game2048::Board &board);
    const Game2048::Board &board() const { return _board; }

    static QColor tileColor(int value);
    static QColor textColor(int value);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return {360, 360}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Game2048::Board _board{};
};

} // namespace wexa
