#include "call_host.h"

#include "call_page.h"
#include "call_service.h"

#include <QLabel>
#include <QTimer>

namespace wexa
{

namespace
{
constexpr int kBannerSide = 24;
constexpr int kBannerTop = 12;
} // namespace

CallHost::CallHost(QWidget *child, QWidget *parent)
    : QWidget(parent), _child(child ? child : new QWidget()), _banner(new QLabel(this)),
      _errorTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("call-host"));
    _child->setParent(this);
    _child->show();
    _banner->setObjectName(QStringLiteral("call-error"));
    _banner->setAlignment(Qt::AlignCenter);
    _banner->setWordWrap(true);
    _banner->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 222); color: white;"
                                          " font-size: 13pt; border-radius: 8px; padding: 10px;"));
    _banner->hide();
    _errorTimer->setSingleShot(true);
    _errorTimer->setInterval(3000);
    connect(_errorTimer, &QTimer::timeout, this, [] { CallService::error().set(std::nullopt); });

    CallService::callState().subscribe(this, [this](const auto &) { _onState(); });
    CallService::error().subscribe(this, [this](const auto &) {
        if (CallService::error().value())
            _errorTimer->start(); // restarts: 3 s after the latest message
        _onError();
    });
    _onState();
    _onError();
}

CallHost::~CallHost() = default;

void CallHost::_onState()
{
    const auto state = CallService::callState().value();
    if (!state) {
        if (_page) {
            // Focus goes back to the screens below.
            delete std::exchange(_page, nullptr);
            _child->setFocus();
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
    _banner->raise();
    _page->setFocus();
}

void CallHost::_onError()
{
    const auto message = CallService::error().value();
    _banner->setVisible(message.has_value());
    if (message) {
        _banner->setText(*message);
        _place();
        _banner->raise();
    }
}

void CallHost::_place()
{
    _child->setGeometry(rect());
    if (_page)
        _page->setGeometry(rect());
    const int width = std::max(0, this->width() - 2 * kBannerSide);
    _banner->setFixedWidth(width);
    _banner->adjustSize();
    _banner->move(kBannerSide, kBannerTop);
}

void CallHost::resizeEvent(QResizeEvent *)
{
    _place();
}

} // namespace wexa
