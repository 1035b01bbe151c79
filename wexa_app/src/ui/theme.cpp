#include "theme.h"

#include "kit_style.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace wexa::theme
{

namespace
{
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
    p.setColor(QPalette::Highlight, kBrandGreen);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, kBrandGreen);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xAA, 0xAA, 0xAA));
    p.setColor(QPalette::Mid, kDivider);
    return p;
}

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

QString styleSheet()
{
    // Sizes in points follow the font; paddings in pixels follow the layout grid.
    return QStringLiteral(R"(
QToolTip { background: white; color: %1; border: 1px solid %5; padding: 4px; }
QLineEdit, QPlainTextEdit, QTextEdit {
    background: white; border: 1px solid %5; border-radius: 6px; padding: 6px 8px;
    selection-background-color: %2;
}
QLineEdit:hover, QPlainTextEdit:hover, QTextEdit:hover { border-color: #c4c4c4; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: %2; }
QLineEdit:disabled { background: #f6f6f6; color: %6; }
QPushButton {
    background: white; color: %1; border: 1px solid %5; border-radius: 6px;
    padding: 6px 14px; min-height: 20px;
}
QPushButton:hover { background: #f7f7f7; border-color: #c4c4c4; }
QPushButton:pressed { background: #ececec; }
QPushButton:focus { border-color: %2; }
QPushButton:disabled { color: #b8b8b8; background: #f7f7f7; }
QPushButton[role="primary"] {
    background: %2; color: white; border: none; font-weight: bold; padding: 8px 16px;
}
QPushButton[role="primary"]:hover { background: %3; }
QPushButton[role="primary"]:pressed { background: %4; }
QPushButton[role="primary"]:focus { border: 2px solid %4; }
QPushButton[role="primary"]:disabled { background: #9fdfbd; color: white; }
QPushButton[role="text"] {
    background: transparent; border: none; color: %2; padding: 4px 6px;
}
QPushButton[role="text"]:hover { background: %7; }
QPushButton[role="text"]:focus { border: 1px dashed %2; }
QPushButton[role="text"]:disabled { color: #b8b8b8; background: transparent; }
QPushButton[role="danger"] { color: %8; }
QPushButton[role="textDanger"] {
    background: transparent; border: none; color: %8; padding: 4px 6px;
}
QPushButton[role="textDanger"]:hover { background: rgba(229,57,53,0.08); }
QPushButton[role="textDanger"]:focus { border: 1px dashed %8; }
QPushButton[role="textDanger"]:disabled { color: #b8b8b8; background: transparent; }
QPushButton[role="destructive"] {
    background: %8; color: white; border: none; font-weight: bold; padding: 8px 16px;
}
QPushButton[role="destructive"]:hover { background: #d32f2f; }
QPushButton[role="destructive"]:pressed { background: #c62828; }
QPushButton[role="destructive"]:focus { border: 2px solid #b71c1c; }
QToolButton { background: transparent; border: none; border-radius: 6px; padding: 6px; }
QToolButton:hover { background: rgba(0,0,0,0.06); }
QToolButton:pressed { background: rgba(0,0,0,0.12); }
QToolButton:focus { border: 1px dashed %2; }
QLabel[role="error"] { color: %8; }
QLabel[role="secondary"] { color: %6; }
QLabel[role="hint"] { color: %6; font-size: 13pt; }
QLabel[role="title"] { font-size: %9pt; font-weight: bold; }
QLabel[role="dialogTitle"] { font-size: %10pt; font-weight: bold; }
QLabel[role="appBarTitle"] { font-size: %9pt; font-weight: bold; color: %1; }
QWidget[role="appBar"] { background: %11; }
QWidget[role="card"] { background: white; border-radius: 10px; }
QWidget[role="page"] { background: %12; }
QFrame[role="divider"] { background: %5; border: none; }
QLabel[role="toast"] {
    background: rgba(30,30,30,0.86); color: white; border-radius: 8px; padding: 10px 18px;
}
QDialog { background: white; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
)")
        .arg(css(kAppBarText), css(kBrandGreen), css(kBrandGreenHover), css(kBrandGreenPressed),
             css(kDivider), css(kSecondaryText), css(kNavigationIndicator), css(kError))
        .arg(kTitlePointSize)
        .arg(kDialogTitlePointSize)
        .arg(css(kAppBarBackground), css(kScaffoldBackground));
}

void install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->property("wexaTheme").toBool())
        return;
    app->setProperty("wexaTheme", true);
    // One light look on every desktop, whatever the system's theme; labels plain by default.
    QApplication::setStyle(new KitStyle());
    QApplication::setPalette(palette());
    QApplication::setFont(uiFont());
    app->setStyleSheet(styleSheet());
}

void setRole(QWidget *widget, const char *role)
{
    widget->setProperty("role", QString::fromLatin1(role));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace wexa::theme
