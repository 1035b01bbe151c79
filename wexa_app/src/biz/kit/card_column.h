#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QScrollArea>

class QLabel;
class QPushButton;
class QTabBar;
class QVBoxLayout;

namespace wexa
{

// The scrolling column of a business list: items stacked with a gap, at most 720 wide and
// centred, with free space at the end for the floating button. The area itself stays while
// its items are replaced, so pull-to-refresh stays wired to it.
class CardColumn : public QScrollArea
{
    Q_OBJECT
public:
    explicit CardColumn(const QString &key, QWidget *parent = nullptr);
    // Replaces the items (taken over).
    void setItems(const QList<QWidget *> &items);
    // Replaces the items with lead, then the cards or, without cards, an emptyListHint.
    void setCards(const QList<QWidget *> &cards, const QString &emptyText, const QIcon &emptyIcon,
                  const QList<QWidget *> &lead = {});
    // Free space after the last item (88 by default, room for a floating button).
    void setEndSpace(int space) { _endSpace = space; }

private:
    int _endSpace = 88;
};

// The content of an empty list inside a CardColumn: the icon in light grey at 52 and the
// text centred below it, 120 from the top. Key: "empty-hint-text" on the text.
QWidget *emptyListHint(const QString &text, const QIcon &icon);

// A white card with rounded corners and 14 of padding; add to its layout.
QWidget *bizCard(QVBoxLayout **layout, const QString &key = {});

// A centred spinner for the first load.
QWidget *loadingView(const QString &key);

// The tab bar of a business page.
QTabBar *bizTabs(const QString &key, const QStringList &names);

// The extended floating button: icon and text on the brand colour.
QPushButton *floatingButton(const QString &key, const QIcon &icon, const QString &text);

// A label in the given pixel size, weight and colour (an invalid colour keeps the default).
QLabel *textLabel(const QString &text, int pixelSize = 14, int weight = 400,
                  const QColor &color = {});

// A small rounded badge of white-on-colour or colour-on-pale text.
QLabel *badgeLabel(const QString &text, const QColor &color, bool filled = false);

// A pale note with an info icon (express, lockers).
QWidget *infoNote(const QString &text, const QColor &background, const QColor &accent);

} // namespace wexa
