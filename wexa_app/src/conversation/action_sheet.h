#pragma once

#include "ui/sheet_placement.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QFrame;

namespace wexa
{

// A sheet of choices over a dimmed backdrop, at the bottom of a narrow window and centred with
// a close control on a wide one (ui/sheet_placement.h). Esc, a click on the backdrop, "取消"
// or the close control dismiss it.
// Keys: the sheet's own key; each entry's key; "sheet-cancel"; "sheet-close".
class ActionSheet : public QWidget
{
    Q_OBJECT
public:
    struct Entry {
        QString text;
        QString key;
        bool danger = false;
    };

    static constexpr int kMaxWidth = 480;
    static constexpr int kRowHeight = 50;

    // Completes with the chosen entry's index, or none when dismissed (also when the window
    // goes away first).
    static QCoro::Task<std::optional<int>> choose(QWidget *context, QString key, QString title,
                                                  QList<Entry> entries);

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ActionSheet(QWidget *window, const QString &title, const QList<Entry> &entries);
    void _place();
    void _finish(int index);

    QFrame *_panel;
    std::unique_ptr<SheetPlacement> _placement;
    bool _done = false;
};

} // namespace wexa
