/*
 * Lays the call page and an error banner over the app's screens, driven by the two observable
 * values of CallService. _onState() creates the page when a state appears, hands later states to
 * it and deletes it once the state is cleared; _onError() shows or hides the banner. While the
 * page exists the dialogs of this window stay hidden, and an application-wide event filter catches
 * those that open later. From bottom to top the order is screens, page, banner.
 */
#include "call_host.h"

#include "call_page.h"
#include "call_service.h"
#include "ui/overlay_layer.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
constexpr int kBannerSide = 24;
constexpr int kBannerTop = 12;
} // namespace

CallHost::CallHost(QWidget *child, QWidget *parent)
    : QWidget(parent), _screens(new QWidget(this)), _child(child ? child : new QWidget()),
      _banner(new QLabel(this)), _errorTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("call-host"));
    _screens->setObjectName(QStringLiteral("call-host-screens"));
    markOverlayLayer(_screens);
    auto *fill = new QVBoxLayout(_screens);
    fill->setContentsMargins(0, 0, 0, 0);
    // The layout makes _child a child of _screens, so this host owns it from here on.
    fill->addWidget(_child);
    _child->show();
    _banner->setObjectName(QStringLiteral("call-error"));
    _banner->setAlignment(Qt::AlignCenter);
    _banner->setWordWrap(true);
    _banner->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 222); color: white;"
                                          " font-size: 13pt; border-radius: 8px; padding: 10px;"));
    _banner->hide();
    _errorTimer->setSingleShot(true);
    _errorTimer->setInterval(3000);
    // Clearing the shared value is what hides the banner, by way of the error subscription below.
    connect(_errorTimer, &QTimer::timeout, this, [] { CallService::error().set(std::nullopt); });

    CallService::callState().subscribe(this, [this](const auto &) { _onState(); });
    CallService::error().subscribe(this, [this](const auto &) {
        if (CallService::error().value())
            _errorTimer->start(); // restarts: 3 s after the latest message
        _onError();
    });
    // These two calls pick up a call or a message that exists already.
    _onState();
    _onError();
}

CallHost::~CallHost()
{
    // The filter is still installed if the host is destroyed during a call.
    qApp->removeEventFilter(this);
}

void CallHost::_onState()
{
    const auto state = CallService::callState().value();
    if (!state) {
        // _page is emptied before the page is destroyed, so handlers that run during the deletion
        // already find no call page.
        if (_page) {
            // Focus goes back to the screens below.
            delete std::exchange(_page, nullptr);
            _child->setFocus();
            _restoreDialogs();
        }
        return;
    }
    if (_page) {
        _page->setState(*state);
        return;
    }
    _page = new CallPage(*state, this);
    _page->setGeometry(rect());
    _page->show();
    _page->raise();
    // Raising the page has put it above the banner, which must stay readable during a call.
    _banner->raise();
    _hideDialogs();
    _page->setFocus();
}

bool CallHost::_isOurDialog(const QWidget *widget) const
{
    if (!widget->isWindow() || !qobject_cast<const QDialog *>(widget))
        return false;
    // parentWidget() also leads out of a window to its parent, so a dialog opened from another
    // dialog of this window counts too.
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent == window())
            return true;
    }
    return false;
}

void CallHost::_hideDialog(QWidget *dialog)
{
    // A delayed call from eventFilter() can arrive when the call is over or the dialog has closed
    // again; the list holds a dialog once.
    if (!_page || !dialog->isVisible() || _hiddenDialogs.contains(dialog))
        return;
    // Hidden, not closed: its owner still waits for its answer after the call.
    dialog->hide();
    _hiddenDialogs.append(dialog);
}

void CallHost::_hideDialogs()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (_isOurDialog(widget))
            _hideDialog(widget);
    }
    // Dialogs opening during the call wait for its end too.
    qApp->installEventFilter(this);
}

void CallHost::_restoreDialogs()
{
    // The filter goes first, so the show events below do not pass through it.
    qApp->removeEventFilter(this);
    const QList<QPointer<QWidget>> dialogs = std::exchange(_hiddenDialogs, {});
    for (const QPointer<QWidget> &dialog : dialogs) {
        // A dialog destroyed during the call has left a null pointer here.
        if (dialog)
            dialog->show();
    }
}

bool CallHost::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && _page && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (_isOurDialog(widget)) {
            // After the show has run its course: hiding inside it leaves the modality behind.
            QTimer::singleShot(0, widget,
                               [self = QPointer<CallHost>(this), dialog = QPointer(widget)] {
                                   if (self && dialog)
                                       self->_hideDialog(dialog);
                               });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CallHost::_onError()
{
    const auto message = CallService::error().value();
    _banner->setVisible(message.has_value());
    if (message) {
        _banner->setText(*message);
        // The new text may wrap to another number of lines, so the banner's height is worked out
        // again.
        _place();
        _banner->raise();
    }
}

void CallHost::_place()
{
    _screens->setGeometry(rect());
    if (_page)
        _page->setGeometry(rect());
    const int width = std::max(0, this->width() - 2 * kBannerSide);
    // The width is fixed first, so that adjustSize() finds the height of the text wrapped to it. A
    // host 400 pixels wide gives 400 - 48 = 352.
    _banner->setFixedWidth(width);
    _banner->adjustSize();
    _banner->move(kBannerSide, kBannerTop);
}

void CallHost::resizeEvent(QResizeEvent *)
{
    _place();
}

} // namespace wexa
