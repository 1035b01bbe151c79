#pragma once

#include <QWidget>

class QFrame;

namespace wexa
{

// The "+" menu of the conversation list: a 232-wide panel under the "+" button, right edges
// aligned and kept 8 away from both window edges, over a 25 % black backdrop that covers the
// window. It fades in; a click outside the panel or Esc closes it without an action.
class PlusMenu : public QWidget
{
    Q_OBJECT
public:
    enum class Entry { createGroup, addFriend, scan, payment };

    static constexpr int kPanelWidth = 232;
    static constexpr int kGap = 6;
    static constexpr int kMargin = 8;

    // Opens over anchor's window, below anchor; deletes itself when closed.
    static PlusMenu *open(QWidget *anchor);

    // The panel's left edge for an anchor's right edge (window coordinates) and window width.
    static int panelLeft(int anchorRight, int windowWidth);
    QFrame *panel() const { return _panel; }

Q_SIGNALS:
    void triggered(wexa::PlusMenu::Entry entry);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PlusMenu(QWidget *window, QWidget *anchor);
    void _place();
    void _choose(Entry entry);

    QWidget *_anchor;
    QFrame *_panel;
};

} // namespace wexa
