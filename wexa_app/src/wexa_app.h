#pragma once

#include <QPalette>
#include <QWidget>

class QStackedWidget;

namespace wexa
{

// The light palette built from the app's theme colours.
QPalette appPalette();

// The root of the app: the application frame that hosts the current screen. Screens are
// pages of the stack; which one is current is the root's decision.
class WexaApp : public QWidget
{
    Q_OBJECT
public:
    explicit WexaApp(QWidget *parent = nullptr);

    QStackedWidget *pages() const { return _pages; }

private:
    QStackedWidget *_pages;
};

} // namespace wexa
