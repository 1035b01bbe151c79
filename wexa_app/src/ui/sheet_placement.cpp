/*
 * Sizes and positions a sheet's panel inside a given area and switches it between a bottom form
 * and a centred form. Each call to place() chooses the form from the area's width, and the
 * remembered form limits restyling and margin changes to real switches. The generated style sheet
 * follows the same switch through the panel's "centred" property.
 */
#include "sheet_placement.h"

#include "icon_loader.h"
#include "theme.h"

#include <QLayout>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

namespace wexa
{

namespace
{
// The wide form keeps this much of the window around the panel.
constexpr int kCentredMargin = 24;
// Room at the panel's top for the close control in the wide form.
constexpr int kCloseRoom = 36;
} // namespace

SheetPlacement::SheetPlacement(QWidget *panel, std::function<void()> close)
    : _panel(panel), _close(new QToolButton(panel))
{
    _close->setObjectName(QStringLiteral("sheet-close"));
    _close->setIcon(IconLoader::icon(Icon::Close, theme::kAppBarText));
    _close->setIconSize(QSize(18, 18));
    _close->setToolTip(QStringLiteral("关闭"));
    _close->setAccessibleName(QStringLiteral("关闭"));
    _close->setCursor(Qt::PointingHandCursor);
    _close->setFocusPolicy(Qt::TabFocus);
    // Not in the panel's layout: it takes its own size.
    _close->resize(_close->sizeHint());
    _close->hide();
    QObject::connect(_close, &QToolButton::clicked, panel, [close = std::move(close)] { close(); });
}

QRect SheetPlacement::place(const QRect &area, int maxWidth)
{
    const bool centred = area.width() >= theme::kWideWidth;
    // The margin change is relative, so it must run once per switch: repeating it would add
    // another 36 pixels each time. The initial false matches a panel whose layout has no close
    // room yet.
    if (centred != _centred) {
        _centred = centred;
        _panel->setProperty("centred", centred);
        // Property selectors are matched when a widget is polished, so the new value needs a
        // re-polish to show.
        _panel->style()->unpolish(_panel);
        _panel->style()->polish(_panel);
        if (QLayout *layout = _panel->layout()) {
            QMargins margins = layout->contentsMargins();
            margins.setTop(margins.top() + (centred ? kCloseRoom : -kCloseRoom));
            layout->setContentsMargins(margins);
        }
        _close->setVisible(centred);
    }
    QRect geometry;
    if (centred) {
        const int width = qMin(maxWidth, area.width() - 2 * kCentredMargin);
        const int height = qMin(_panel->sizeHint().height(), area.height() - 2 * kCentredMargin);
        // For a 1000 by 700 area at the origin, maxWidth 480 and a hint height of 500, this gives
        // left 260 and top 100.
        geometry = QRect(area.left() + (area.width() - width) / 2,
                         area.top() + (area.height() - height) / 2, width, height);
    } else {
        const int width = qMin(maxWidth, area.width());
        const int height = qMin(_panel->sizeHint().height(), area.height() - 40);
        // QRect::bottom() is top + height - 1, hence the + 1. At least 40 pixels stay free above
        // the panel: in an 800 high area a hint of 900 becomes 760, with its top at 40.
        geometry = QRect(area.left() + (area.width() - width) / 2, area.bottom() + 1 - height,
                         width, height);
    }
    _panel->setGeometry(geometry);
    // The button is a child of the panel, so its position is in panel coordinates.
    _close->move(geometry.width() - 8 - _close->width(), 8);
    _close->raise();
    return geometry;
}

// The key must equal the panel's object name, as it becomes the # selector.
QString SheetPlacement::panelStyle(const QString &key, int radius)
{
    return QStringLiteral("#%1 { background: white; border-top-left-radius: %2px; "
                          "border-top-right-radius: %2px; } "
                          "#%1[centred=\"true\"] { border-radius: %2px; }")
        .arg(key)
        .arg(radius);
}

} // namespace wexa
