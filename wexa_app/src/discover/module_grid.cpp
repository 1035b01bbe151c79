/*
 * Paints the Discover tiles and arranges them in a grid of fixed proportions. ModuleTile draws
 * itself completely, so whatever its painting shows is repeated as text for screen readers and the
 * tooltip by _describe, which must run whenever the state changes. ModuleGrid takes over the tiles
 * it is given, reports a height that follows from its width and places the tiles by hand on each
 * resize. Its height and its placement use the same column count and aspect, and the two have to
 * stay in agreement.
 */
#include "module_grid.h"

#include "ui/focus_ring.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace wexa
{

namespace
{
constexpr int kSquare = 46;
constexpr int kIcon = 24;
constexpr double kOffOpacity = 0.38;
const QColor kModuleIconColor{0x3A, 0x3A, 0x3A};
} // namespace

// The parameter is moved from, so the body reads _module only. paintEvent draws the focus ring
// itself and takes the name from _module, not from text().
ModuleTile::ModuleTile(DiscoverModule module, bool available, QWidget *parent)
    : QAbstractButton(parent), _module(std::move(module)), _available(available)
{
    setObjectName(QStringLiteral("discover-tile-") + _module.key);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("noFocusRing", true);
    setText(_module.name);
    _describe();
}

void ModuleTile::setSwitchedOff(bool off)
{
    // Each reload sets all tiles again; unchanged ones leave here without a repaint.
    if (_off == off)
        return;
    _off = off;
    _describe();
    update();
}

// Being switched off takes precedence over having no screen. A switched-off "集市" gets the
// accessible name "集市，已被管理员关闭" and the tooltip "集市（已被管理员关闭）".
void ModuleTile::_describe()
{
    QString state;
    if (_off)
        state = QStringLiteral("已被管理员关闭");
    else if (!_available)
        state = QStringLiteral("即将开放");
    // The lock badge and the "soon" line are painted: the name says them too.
    setAccessibleName(state.isEmpty() ? _module.name : _module.name + QStringLiteral("，") + state);
    setAccessibleDescription(state);
    setToolTip(state.isEmpty()
                   ? _module.name
                   : _module.name + QStringLiteral("（") + state + QStringLiteral("）"));
}

void ModuleTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, isDown() ? 20 : 10));
        p.drawRoundedRect(rect().adjusted(2, 2, -2, -2), 8, 8);
    }
    if (FocusRing::shows(this))
        paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 9);
    // Set after the hover background and the focus ring, which keep their full strength;
    // everything painted from here on is faded, the badge included.
    if (_off)
        p.setOpacity(kOffOpacity);

    QFont nameFont = font();
    nameFont.setPixelSize(12);
    QFont noteFont = font();
    noteFont.setPixelSize(10);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int noteHeight = _available ? 0 : QFontMetrics(noteFont).height();
    // Centres square, gap and text lines as one block. With a name 16 pixels high and no note the
    // block is 46 + 6 + 16 = 68, so a 120-pixel tile starts it at 26. The lower bound of 0 keeps
    // the square's top visible in a tile that is too short.
    const int block = kSquare + 6 + nameHeight + noteHeight;
    const int top = std::max(0, (height() - block) / 2);

    const QRectF square((width() - kSquare) / 2.0, top, kSquare, kSquare);
    p.setPen(Qt::NoPen);
    p.setBrush(_module.tile);
    p.drawRoundedRect(square, 12, 12);
    const QRect iconRect(int(square.center().x()) - kIcon / 2, int(square.center().y()) - kIcon / 2,
                         kIcon, kIcon);
    IconLoader::icon(_module.icon, kModuleIconColor).paint(&p, iconRect);

    if (_off) {
        // The lock badge at the square's lower right corner.
        const QRectF badge(square.right() - 12, square.bottom() - 12, 17, 17);
        p.setBrush(Qt::white);
        p.drawEllipse(badge);
        IconLoader::icon(Icon::Lock, theme::kSecondaryText)
            .paint(&p, badge.adjusted(3, 3, -3, -3).toRect());
    }

    p.setPen(theme::kAppBarText);
    p.setFont(nameFont);
    const QRect nameRect(0, int(square.bottom()) + 6, width(), nameHeight);
    p.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
               QFontMetrics(nameFont).elidedText(_module.name, Qt::ElideRight, width() - 4));
    if (!_available) {
        p.setPen(theme::kSecondaryText);
        p.setFont(noteFont);
        // QRect::bottom() is the last row inside the rectangle, so one more is the first row below
        // the name.
        p.drawText(QRect(0, nameRect.bottom() + 1, width(), noteHeight),
                   Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("即将开放"));
    }
}

ModuleGrid::ModuleGrid(QList<ModuleTile *> tiles, QWidget *parent)
    : QWidget(parent), _tiles(std::move(tiles))
{
    // The grid becomes the parent, so the tiles are shown inside it and deleted with it.
    for (ModuleTile *tile : _tiles)
        tile->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ModuleGrid::heightForWidth(int width) const
{
    // Rounds up to whole rows: 13 tiles give (13 + 3) / 4 = 4, and 3 tiles give 1. At width 400
    // four rows are 4 * 100 / 0.82, cut to 487 pixels.
    const int rows = int((_tiles.size() + kColumns - 1) / kColumns);
    return int(rows * (width / double(kColumns)) / kAspect);
}

QSize ModuleGrid::sizeHint() const
{
    return QSize(400, heightForWidth(400));
}

void ModuleGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const double tileWidth = width() / double(kColumns);
    const double tileHeight = tileWidth / kAspect;
    // Positions are computed from the fractional tile size, so rounding does not add up along a
    // row: at width 402 a tile is 100.5 wide and the columns start at 0, 100, 201 and 301. Tile 5
    // lands in row 1, column 1.
    for (int i = 0; i < _tiles.size(); ++i) {
        const int row = i / kColumns;
        const int column = i % kColumns;
        _tiles[i]->setGeometry(int(column * tileWidth), int(row * tileHeight), int(tileWidth),
                               int(tileHeight));
    }
}

} // namespace wexa
