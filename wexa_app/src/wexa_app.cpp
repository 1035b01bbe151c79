/*
 * Builds the app's palette and the root widget, which applies it and fills itself with a page
 * stack. The palette is set on the root, from where child widgets inherit it.
 */
#include "wexa_app.h"

#include "app_theme.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace wexa
{

QPalette appPalette()
{
    QPalette palette;
    const QColor text = theme::kAppBarText;
    palette.setColor(QPalette::Window, theme::kScaffoldBackground);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, theme::kNavigationBackground);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, theme::kAppBarBackground);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, theme::kBrandGreen);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, theme::kBrandGreen);
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, text);
    // Set on its own, so that hints stay paler than the text typed over them.
    palette.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    return palette;
}

WexaApp::WexaApp(QWidget *parent) : QWidget(parent), _pages(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("wexa-app"));
    setWindowTitle(QStringLiteral("Wexa"));
    setPalette(appPalette());
    // Paints the palette's Window colour even when the frame is nested in another widget.
    setAutoFillBackground(true);
    // Lets the frame take keyboard focus by Tab and by click.
    setFocusPolicy(Qt::StrongFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_pages);

    // Until there is a screen to show, the frame is the empty scaffold.
    auto *empty = new QWidget(_pages);
    empty->setObjectName(QStringLiteral("wexa-app-empty"));
    // The first page added to an empty stack becomes the current one.
    _pages->addWidget(empty);
}

} // namespace wexa
