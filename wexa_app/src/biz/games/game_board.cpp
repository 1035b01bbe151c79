/*
 * Draws a 2048 position as a centred square of 16 tiles and offers the same position as text to
 * assistive tools. Setting a board stores a copy and requests a repaint. Painting then works from
 * that copy and the current widget size alone, so tiles and digits scale with the side while the
 * corner radii stay fixed.
 */
#include "game_board.h"

#include <QFontMetricsF>
#include <QPainter>

namespace wexa
{

GameBoard::GameBoard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("games-board"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, which returns the width and so keeps the board square.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(200, 200);
    setMaximumWidth(420);
    setAccessibleName(QStringLiteral("2048 棋盘"));
}

void GameBoard::setBoard(const Game2048::Board &board)
{
    _board = board;
    QStringList rows;
    for (int row = 0; row < 4; ++row) {
        QStringList cells;
        for (int col = 0; col < 4; ++col) {
            const int value = board[size_t(row * 4 + col)];
            // A row 2 0 0 4 is described as "2 空 空 4", so empty cells keep their place.
            cells << (value ? QString::number(value) : QStringLiteral("空"));
        }
        rows << cells.join(QLatin1Char(' '));
    }
    setAccessibleDescription(rows.join(QStringLiteral("；")));
    update();
}

QColor GameBoard::tileColor(int value)
{
    switch (value) {
    case 0:
        return {205, 193, 180};
    case 2:
        return {238, 228, 218};
    case 4:
        return {237, 224, 200};
    case 8:
        return {242, 177, 121};
    case 16:
        return {245, 149, 99};
    case 32:
        return {246, 124, 95};
    case 64:
        return {246, 94, 59};
    case 128:
        return {237, 207, 114};
    case 256:
        return {237, 204, 97};
    case 512:
        return {237, 200, 80};
    case 1024:
        return {237, 197, 63};
    case 2048:
        return {237, 194, 46};
    // Also takes values above 2048, such as 4096, because play can go on past that tile.
    default:
        return {60, 58, 50};
    }
}

QColor GameBoard::textColor(int value)
{
    return value == 2 || value == 4 ? QColor(119, 110, 101) : QColor(Qt::white);
}

void GameBoard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    const QRectF area((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(187, 173, 160));
    p.drawRoundedRect(area, 8, 8);
    // For a side of 360: pad 7.2, cell 86.4, margin 4.32, which leaves a tile of 77.76. Index 6
    // lands in column 2 of row 1.
    const qreal pad = side * 0.02;
    const qreal cell = (side - 2 * pad) / 4.0;
    const qreal margin = cell * 0.05;
    for (int i = 0; i < 16; ++i) {
        const int value = _board[size_t(i)];
        const QRectF rect(area.left() + pad + (i % 4) * cell + margin,
                          area.top() + pad + (i / 4) * cell + margin, cell - 2 * margin,
                          cell - 2 * margin);
        // The previous tile's digits left their colour in the pen, which would outline this tile.
        p.setPen(Qt::NoPen);
        p.setBrush(tileColor(value));
        p.drawRoundedRect(rect, 6, 6);
        if (value == 0)
            continue;
        QFont font = p.font();
        // 26 and 20 points on a 360-pixel board, scaled with it.
        font.setPointSizeF((value < 1024 ? 26.0 : 20.0) * side / 360.0);
        font.setBold(true);
        // Three and five digits would touch the tile's edges: shrink to leave a margin.
        const QString text = QString::number(value);
        const qreal room = rect.width() * 0.8;
        const qreal wide = QFontMetricsF(font).horizontalAdvance(text);
        // On a tile of 77.76 the room is about 62.2, so digits 70 wide go from 26 down to about
        // 23.1 points.
        if (wide > room)
            font.setPointSizeF(font.pointSizeF() * room / wide);
        p.setFont(font);
        p.setPen(textColor(value));
        p.drawText(rect, Qt::AlignCenter, text);
    }
}

} // namespace wexa
