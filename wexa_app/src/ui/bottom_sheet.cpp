/*
 * Shows a list of choices over the window and returns the picked word through a coroutine.
 * showSheet fills an overlay's panel and awaits a promise. A click on a choice, a press on the
 * backdrop, Escape and the placement's callback all end in choose(), which passes the result to
 * the promise and removes the overlay. If the overlay is destroyed before that, its destroyed
 * signal ends the wait with no choice.
 */
#include "bottom_sheet.h"

#include "overlay_layer.h"
#include "sheet_placement.h"
#include "theme.h"

#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace wexa
{

namespace
{
constexpr int kMaxPanelWidth = 560;

// The backdrop over the whole window; it owns the panel and follows the window's size.
class ChoiceSheetOverlay : public QWidget
{
public:
    using Finish = std::function<void(std::optional<QString>)>;

    ChoiceSheetOverlay(QWidget *window, Finish finish) : QWidget(window), _finish(std::move(finish))
    {
        setObjectName(QStringLiteral("bottom-sheet"));
        // Lets the overlay itself hold the focus and receive Escape when there is no choice to
        // focus.
        setFocusPolicy(Qt::StrongFocus);
        // A child widget is not resized along with its parent, so the overlay watches the window's
        // resize events.
        window->installEventFilter(this);
        _panel = new QWidget(this);
        _panel->setObjectName(QStringLiteral("bottom-sheet-panel"));
        _panel->setAttribute(Qt::WA_StyledBackground);
        _panel->setStyleSheet(
            SheetPlacement::panelStyle(QStringLiteral("bottom-sheet-panel"), 12) +
            QStringLiteral(
                "#bottom-sheet-panel QPushButton { background: transparent; border: none; "
                "border-radius: 0; text-align: left; padding: 12px 20px; min-height: 24px; }"
                "#bottom-sheet-panel QPushButton:hover { background: %1; }"
                "#bottom-sheet-panel QPushButton:focus { background: %1; }")
                .arg(theme::kHoverRow.name()));
        _layout = new QVBoxLayout(_panel);
        _layout->setContentsMargins(0, 8, 0, 12);
        _layout->setSpacing(0);
        _placement = std::make_unique<SheetPlacement>(_panel, [this] { choose(std::nullopt); });
    }

    QVBoxLayout *panelLayout() const { return _layout; }

    // The first result counts: _done is set before anything else, so a second click or key press
    // before the deletion is ignored. Deletion is deferred because this runs inside event handlers
    // of the overlay or its buttons.
    void choose(std::optional<QString> word)
    {
        if (_done)
            return;
        _done = true;
        _finish(std::move(word));
        hide();
        deleteLater();
    }

    void place()
    {
        // The backdrop covers the whole parent first; the panel is then placed within that
        // rectangle.
        setGeometry(parentWidget()->rect());
        _placement->place(rect(), kMaxPanelWidth);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Presses that the panel's children do not accept also arrive here, so the position
        // decides: a press on the title must not close the sheet.
        if (!_panel->geometry().contains(event->position().toPoint()))
            choose(std::nullopt);
    }

    // Keys ignored by a focused choice button bubble up to here, so Escape works from the buttons
    // too.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            choose(std::nullopt);
        else
            QWidget::keyPressEvent(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        // The event is only observed; the base class's answer lets the window handle it as usual.
        return QWidget::eventFilter(watched, event);
    }

private:
    Finish _finish;
    QWidget *_panel;
    QVBoxLayout *_layout;
    std::unique_ptr<SheetPlacement> _placement;
    bool _done = false;
};
} // namespace

QCoro::Task<std::optional<QString>> showSheet(QWidget *context, SheetHeader header,
                                              QList<SheetChoice> choices)
{
    // Without a context or a layer to draw on, the answer is the same as for a dismissed sheet.
    QWidget *window = context ? overlayLayer(context) : nullptr;
    if (!window)
        co_return std::nullopt;
    // Shared because finish is copied into the overlay and the destroyed handler, while a QPromise
    // can only be moved.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto finish = [promise](std::optional<QString> word) {
        // After a choice the overlay's destruction calls finish again with no word; this check
        // keeps the first result.
        if (promise->future().isFinished())
            return;
        promise->addResult(std::move(word));
        promise->finish();
    };
    auto *overlay = new ChoiceSheetOverlay(window, finish);
    // Covers a window that goes away with the sheet still open: the overlay dies as its child
    // without passing through choose().
    QObject::connect(overlay, &QObject::destroyed, [finish] { finish(std::nullopt); });

    QVBoxLayout *layout = overlay->panelLayout();
    // The subtitle and the divider belong to the title: without a title neither appears, even if a
    // subtitle is given.
    if (!header.title.isEmpty()) {
        auto *title = new QLabel(header.title);
        title->setObjectName(QStringLiteral("sheet-title"));
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setContentsMargins(20, 8, 20, 2);
        layout->addWidget(title);
        if (!header.subtitle.isEmpty()) {
            auto *subtitle = new QLabel(header.subtitle);
            subtitle->setObjectName(QStringLiteral("sheet-subtitle"));
            subtitle->setTextFormat(Qt::PlainText);
            theme::setRole(subtitle, "secondary");
            subtitle->setContentsMargins(20, 0, 20, 6);
            layout->addWidget(subtitle);
        }
        auto *line = new QFrame();
        theme::setRole(line, "divider");
        line->setFixedHeight(1);
        layout->addWidget(line);
    }
    QPushButton *first = nullptr;
    for (const SheetChoice &choice : choices) {
        auto *button = new QPushButton(choice.icon, choice.label);
        button->setObjectName(QStringLiteral("sheet-") + choice.word);
        button->setIconSize(QSize(20, 20));
        button->setCursor(Qt::PointingHandCursor);
        if (choice.danger)
            button->setStyleSheet(QStringLiteral("color: %1;").arg(theme::kError.name()));
        // The caller gets the choice's word, not its label. It is copied into the handler, which
        // outlives this loop step.
        QObject::connect(button, &QPushButton::clicked, overlay,
                         [overlay, word = choice.word] { overlay->choose(word); });
        layout->addWidget(button);
        if (!first)
            first = button;
    }
    overlay->place();
    overlay->show();
    overlay->raise();
    // With the focus inside the sheet, the keyboard works at once; an empty list leaves it to the
    // overlay.
    if (first)
        first->setFocus();
    else
        overlay->setFocus();
    co_return co_await promise->future();
}

} // namespace wexa
