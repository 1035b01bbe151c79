/*
 * Builds the application's light look from the header's colours and sizes and applies it to the
 * running QApplication. The palette and font serve as general defaults, while the style sheet
 * gives widgets their detailed look through type, state and dynamic property selectors. install()
 * sets these up once per application object; setRole() and setFloating() then work on single
 * widgets by changing the properties those selectors test. A role name therefore has to match
 * between the caller and the sheet, including the widget type in the selector.
 */
#include "theme.h"

#include "focus_ring.h"
#include "kit_accessibility.h"
#include "kit_style.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <utility>

namespace wexa::theme
{

namespace
{
// Formats a colour for the style sheet. An opaque one becomes hex, so the brand green gives
// #07c160; otherwise the alpha is written on the 0 to 255 scale, so the same green with alpha 38
// gives rgba(7,193,96,38).
QString css(const QColor &color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb)
                                : QStringLiteral("rgba(%1,%2,%3,%4)")
                                      .arg(color.red())
                                      .arg(color.green())
                                      .arg(color.blue())
                                      .arg(color.alpha());
}
} // namespace

// setColor() without a colour group sets the active, inactive and disabled groups alike. The
// palette itself therefore makes no difference for disabled widgets; the greys of disabled buttons
// and line edits come from the :disabled rules in the style sheet.
QPalette palette()
{
    QPalette p;
    const QColor text = kAppBarText;
    p.setColor(QPalette::Window, kScaffoldBackground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, kNavigationBackground);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, kAppBarBackground);
    p.setColor(QPalette::ButtonText, text);
    // The same green as the selection background in the sheet's input rules, so selected text in
    // inputs matches selections drawn from the palette.
    p.setColor(QPalette::Highlight, kBrandGreen);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, kBrandGreen);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xAA, 0xAA, 0xAA));
    p.setColor(QPalette::Mid, kDivider);
    return p;
}

// Chooses the family at compile time by platform. Qt substitutes another font when the named one
// is not installed, so the call has no failure to handle.
QFont uiFont()
{
#ifdef Q_OS_WIN
    QFont font(QStringLiteral("Microsoft YaHei"));
#else
    QFont font(QStringLiteral("Noto Sans CJK SC"));
#endif
    font.setPointSize(kBodyPointSize);
    return font;
}

// Returns the sheet with its @ tokens already replaced, as Qt style sheets have no variables of
// their own. The text is built anew on each call and does not depend on the running application.
QString styleSheet()
{
    // Sizes in points follow the font; paddings in pixels follow the layout grid. Every button
    // kind has the same box (1-pixel border, same padding), so a row of mixed buttons lines up.
    // Focus is shown by the one focus ring (focus_ring.h), never by a control's own frame.
    QString sheet = QStringLiteral(R"(
QToolTip { background: white; color: @text; border: 1px solid @divider; padding: 4px; }
QLineEdit, QPlainTextEdit, QTextEdit {
    background: white; border: 1px solid @divider; border-radius: 6px; padding: 6px 8px;
    selection-background-color: @green;
}
QLineEdit:hover, QPlainTextEdit:hover, QTextEdit:hover { border-color: #c4c4c4; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: @ring; }
QLineEdit:disabled { background: #f6f6f6; color: @secondary; }
QPushButton {
    background: white; color: @text; border: 1px solid #cfcfcf; border-radius: 6px;
    padding: 7px 16px; min-height: 20px;
}
QPushButton:hover { background: #f5f5f5; border-color: #bdbdbd; }
QPushButton:pressed { background: #ebebeb; }
QPushButton:disabled { color: #a8a8a8; background: #f7f7f7; border-color: #e2e2e2; }
QPushButton[role="primary"] {
    background: @green; color: white; border-color: @green; font-weight: bold;
}
QPushButton[role="primary"]:hover { background: @greenHover; border-color: @greenHover; }
QPushButton[role="primary"]:pressed { background: @greenPressed; border-color: @greenPressed; }
QPushButton[role="primary"]:disabled { background: #9fdfbd; border-color: #9fdfbd; color: white; }
QPushButton[role="tonal"] {
    background: #e6f7ee; color: @greenText; border-color: #e6f7ee; font-weight: bold;
}
QPushButton[role="tonal"]:hover { background: #d4f1e1; border-color: #d4f1e1; }
QPushButton[role="tonal"]:pressed { background: #c2ebd4; border-color: #c2ebd4; }
QPushButton[role="tonal"]:disabled { background: #eeeeee; border-color: #eeeeee; color: #a8a8a8; }
QPushButton[role="text"], QPushButton[role="textDanger"] {
    background: transparent; border-color: transparent; color: @greenText; padding: 7px 8px;
}
QPushButton[role="textDanger"] { color: @error; }
QPushButton[role="text"]:hover { background: rgba(7,193,96,0.10); }
QPushButton[role="textDanger"]:hover { background: rgba(211,47,47,0.08); }
QPushButton[role="text"]:pressed { background: rgba(7,193,96,0.18); }
QPushButton[role="textDanger"]:pressed { background: rgba(211,47,47,0.14); }
QPushButton[role="text"]:disabled, QPushButton[role="textDanger"]:disabled {
    color: #a8a8a8; background: transparent;
}
QPushButton[role="destructive"] {
    background: @error; color: white; border-color: @error; font-weight: bold;
}
QPushButton[role="destructive"]:hover { background: @errorHover; border-color: @errorHover; }
QPushButton[role="destructive"]:pressed { background: @errorPressed; border-color: @errorPressed; }
QPushButton[role="destructive"]:disabled { background: #eba9a9; border-color: #eba9a9; }
QPushButton[shape="fab"] { border-radius: 22px; padding: 10px 20px; }
QToolButton { background: transparent; border: none; border-radius: 6px; padding: 6px; }
QToolButton:hover { background: rgba(0,0,0,0.06); }
QToolButton:pressed { background: rgba(0,0,0,0.12); }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:vertical {
    background: rgba(0,0,0,0.28); border-radius: 3px; min-height: 32px; margin: 2px 2px;
}
QScrollBar::handle:horizontal {
    background: rgba(0,0,0,0.28); border-radius: 3px; min-width: 32px; margin: 2px 2px;
}
QScrollBar::handle:hover { background: rgba(0,0,0,0.45); }
QScrollBar::handle:pressed { background: rgba(0,0,0,0.55); }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QProgressBar {
    background: #e6e6e6; border: none; border-radius: 4px; min-height: 8px; max-height: 8px;
    text-align: center; color: transparent;
}
QProgressBar::chunk { background: @green; border-radius: 4px; }
QLabel[role="error"] { color: @error; }
QLabel[role="secondary"] { color: @secondary; }
QLabel[role="hint"] { color: @secondary; font-size: 13pt; }
QLabel[role="title"] { font-size: @titlePt; font-weight: bold; }
QLabel[role="dialogTitle"] { font-size: @dialogTitlePt; font-weight: bold; }
QLabel[role="appBarTitle"] { font-size: @titlePt; font-weight: bold; color: @text; }
QWidget[role="appBar"] { background: @appBar; }
QWidget[role="card"] { background: white; border-radius: 10px; }
QWidget[role="page"] { background: @page; }
QFrame[role="divider"] { background: @divider; border: none; }
QLabel[role="toast"] {
    background: rgba(30,30,30,0.86); color: white; border-radius: 8px; padding: 10px 18px;
}
QDialog { background: white; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
)");
    // Replacement is plain text search in table order, with no regard for word ends. If @green
    // came first, @greenHover would turn into #07c160Hover and the hover rule would lose its
    // colour. @titlePt and @dialogTitlePt do not collide, because the @ is part of the name
    // searched for. A token used in the sheet but absent here would stay in it as literal text, so
    // add both together.
    const std::pair<const char *, QString> values[] = {
        {"@text", css(kAppBarText)},
        {"@greenHover", css(kBrandGreenHover)},
        {"@greenPressed", css(kBrandGreenPressed)},
        {"@greenText", css(kGreenText)},
        {"@green", css(kBrandGreen)},
        {"@divider", css(kDivider)},
        {"@ring", css(kFocusRing)},
        {"@secondary", css(kSecondaryText)},
        {"@errorHover", css(kErrorHover)},
        {"@errorPressed", css(kErrorPressed)},
        {"@error", css(kError)},
        {"@titlePt", QStringLiteral("%1pt").arg(kTitlePointSize)},
        {"@dialogTitlePt", QStringLiteral("%1pt").arg(kDialogTitlePointSize)},
        {"@appBar", css(kAppBarBackground)},
        {"@page", css(kScaffoldBackground)},
    };
    // Longer names first where one is the start of another (@greenHover before @green).
    for (const auto &[name, value] : values)
        sheet.replace(QLatin1String(name), value);
    return sheet;
}

// Does nothing without a QApplication, for example when only a QCoreApplication exists, so it has
// to be called after the application object is created. Widgets need no call of their own, as the
// style, palette, font and sheet are set on the application.
void install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->property("wexaTheme").toBool())
        return;
    // The mark is kept on the application object rather than in a static variable, so a second
    // QApplication created later in the same process is themed again.
    app->setProperty("wexaTheme", true);
    // One light look on every desktop, whatever the system's theme; labels plain by default.
    QApplication::setStyle(new KitStyle());
    // Set after the style, because a style change may bring its own standard palette with it.
    // QApplication owns the style object passed to it, so nothing here deletes it.
    QApplication::setPalette(palette());
    QApplication::setFont(uiFont());
    app->setStyleSheet(styleSheet());
    FocusRing::install();
    installKitAccessibility();
}

// Combines two independent properties: the role supplies the filled green colours and their hover,
// pressed and disabled states, and the shape overrides only corner radius and padding. The sheet's
// shape rule names QPushButton, so other widget types get no round ends from it.
void setFloating(QWidget *button)
{
    // Must come before setRole(), whose re-polish makes both properties take effect; set
    // afterwards, the shape could stay unseen until the next polish.
    button->setProperty("shape", QStringLiteral("fab"));
    setRole(button, "primary");
}

// Replaces any earlier role, since a widget holds a single value for the property. With
// "secondary" a QLabel matches QLabel[role="secondary"] and turns grey, while a QPushButton with
// that role keeps the plain button look, as no rule joins the two. An unknown role is not
// reported.
void setRole(QWidget *widget, const char *role)
{
    widget->setProperty("role", QString::fromLatin1(role));
    // Style sheet rules are matched to a widget when it is polished, and a changed dynamic
    // property does not trigger that by itself. Unpolishing first drops what the previous role had
    // set up.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace wexa::theme
