/*
 * Offers a list of choices over a window and hands the picked index to a waiting coroutine.
 * choose() builds the sheet and suspends on a promise. Rows, the cancel button, the backdrop,
 * Escape and the placement's callback all go through _finish(), which emits chosen() once and
 * closes the sheet. Closing also deletes it, and its destruction resolves the promise with -1 if
 * nothing was reported before. _place() fits the sheet to its parent at construction and again
 * after each resize of that parent.
 */
#include "action_sheet.h"

#include "ui/overlay_layer.h"
#include "ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace wexa
{

QCoro::Task<std::optional<int>> ActionSheet::choose(QWidget *context, QString key, QString title,
                                                    QList<Entry> entries)
{
    // Shared because QPromise can only be moved, while the finish lambda is copied into two
    // connections.
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    auto finish = [promise](int index) {
        // The first result wins. After a pick of row 2 the promise holds 2, and the finish(-1)
        // that follows when the sheet is destroyed must be dropped.
        if (promise->future().isFinished())
            return;
        promise->addResult(index);
        promise->finish();
    };
    auto *sheet = new ActionSheet(overlayLayer(context), title, entries);
    sheet->setObjectName(key);
    QObject::connect(sheet, &ActionSheet::chosen, sheet, finish);
    // Covers a sheet that is deleted together with its parent without passing through _finish().
    // Without this the coroutine would wait for ever.
    QObject::connect(sheet, &QObject::destroyed, [finish] { finish(-1); });
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    // The sheet may be deleted by the time this resumes, so nothing below may touch it.
    const int index = co_await promise->future();
    if (index < 0)
        co_return std::nullopt;
    co_return index;
}

ActionSheet::ActionSheet(QWidget *window, const QString &title, const QList<Entry> &entries)
    : QWidget(window), _panel(new QFrame(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    _panel->setObjectName(QStringLiteral("sheet-panel"));
    _panel->setStyleSheet(
        SheetPlacement::panelStyle(QStringLiteral("sheet-panel"), 12) +
        QStringLiteral(
            "QLabel#sheet-title { color: #888888; font-size: 13px; padding: 12px 16px; }"
            "QPushButton { border: none; background: transparent; font-size: 16px; color: #191919;"
            "  padding: 0 16px; min-height: 50px; max-height: 50px; border-radius: 0; }"
            "QPushButton[danger=\"true\"] { color: #E53935; }"
            "QPushButton:hover, QPushButton:focus { background: #F2F2F2; }"
            "QFrame#sheet-gap { background: #F2F2F2; }"));
    auto *layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(0);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, _panel);
        heading->setObjectName(QStringLiteral("sheet-title"));
        heading->setAlignment(Qt::AlignCenter);
        layout->addWidget(heading);
    }
    // Long lists (members, conversations) scroll inside the sheet.
    auto *scroll = new QScrollArea(_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list take the width of the scroll area, so the rows fill the panel although
    // horizontal scrolling is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("sheet-list"));
    list->setStyleSheet(QStringLiteral("QWidget#sheet-list { background: white; }"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < entries.size(); ++i) {
        auto *button = new QPushButton(entries[i].text, list);
        button->setObjectName(entries[i].key);
        button->setAccessibleName(entries[i].text);
        // Matched by the danger="true" selector in the panel's style sheet. It is set before the
        // button is polished, so no restyling is needed.
        button->setProperty("danger", entries[i].danger);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(kRowHeight);
        // Captures i by value: the position in entries is the result that choose() returns.
        connect(button, &QPushButton::clicked, this, [this, i] { _finish(i); });
        column->addWidget(button);
    }
    scroll->setWidget(list);
    // At most six and a half rows are visible: 3 entries take 150 pixels, while 10 take 325
    // instead of 500. The half row shows that the list goes on.
    scroll->setFixedHeight(
        std::min(int(entries.size()) * kRowHeight, 6 * kRowHeight + kRowHeight / 2));
    layout->addWidget(scroll);
    auto *gap = new QFrame(_panel);
    gap->setObjectName(QStringLiteral("sheet-gap"));
    gap->setFixedHeight(8);
    layout->addWidget(gap);
    auto *cancel = new QPushButton(QStringLiteral("取消"), _panel);
    cancel->setObjectName(QStringLiteral("sheet-cancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFixedHeight(kRowHeight);
    connect(cancel, &QPushButton::clicked, this, [this] { _finish(-1); });
    layout->addWidget(cancel);
    // Must exist before the event filter is installed and before _place() runs, since both paths
    // dereference it.
    _placement = std::make_unique<SheetPlacement>(_panel, [this] { _finish(-1); });
    window->installEventFilter(this);
    _place();
}

void ActionSheet::_place()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    // Every row has a fixed height (the style sheet's 50): the panel is as tall as its rows.
    _panel->ensurePolished();
    // Applies the style sheet to all descendants now, so that their size hints already include its
    // padding and row heights when the panel is placed.
    for (QWidget *child : _panel->findChildren<QWidget *>())
        child->ensurePolished();
    _placement->place(rect(), kMaxWidth);
}

// Reports before closing, so the real index reaches the promise ahead of the -1 sent on
// destruction. _done makes any further call, such as a second click before the deferred deletion,
// do nothing.
void ActionSheet::_finish(int index)
{
    if (_done)
        return;
    _done = true;
    Q_EMIT chosen(index);
    close();
}

void ActionSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

void ActionSheet::mousePressEvent(QMouseEvent *event)
{
    // Presses that a child of the panel ignores, such as those on the title, travel up to here
    // too. The geometry test keeps them from dismissing the sheet.
    if (!_panel->geometry().contains(event->position().toPoint()))
        _finish(-1);
}

void ActionSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        _finish(-1);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ActionSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    return QWidget::eventFilter(watched, event);
}

} // namespace wexa
