#include "navigator.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QShortcut>

namespace wexa
{

namespace
{
// Where the keyboard goes on a page: its chosen field (the page forwards to its focus proxy),
// else its first control that takes Tab (not the scaffold's bar), else the page.
QWidget *preferredFocus(QWidget *page)
{
    if (page->focusProxy())
        return page;
    for (QWidget *w = page->nextInFocusChain(); w && w != page && page->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden() &&
            !w->objectName().startsWith(QLatin1String("scaffold-")))
            return w;
    }
    return page;
}
} // namespace

struct Navigator::Entry {
    QPointer<QWidget> page;
    QPromise<QVariant> result;

    void complete(QVariant value)
    {
        result.addResult(std::move(value));
        result.finish();
    }
};

Navigator::Navigator(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    // Esc pops the top page; a dialog above the window takes Esc itself.
    auto *back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, [this] { pop(); });
}

Navigator::~Navigator()
{
    // Waiting callers learn that their pages are gone.
    for (auto &entry : _entries)
        entry->complete({});
    _entries.clear();
}

void Navigator::setRoot(QWidget *root)
{
    _dismissAll();
    QWidget *old = _root;
    _root = root;
    addWidget(root);
    setCurrentWidget(root);
    // The window's focus, given to the app, reaches a control of the page, never a wrapper.
    setFocusProxy(preferredFocus(root));
    if (old) {
        removeWidget(old);
        old->deleteLater();
    }
}

QWidget *Navigator::top() const
{
    return _entries.empty() ? _root.data() : _entries.back()->page.data();
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    auto entry = std::make_unique<Entry>();
    entry->page = page;
    entry->result.start();
    QFuture<QVariant> future = entry->result.future();
    _entries.push_back(std::move(entry));
    addWidget(page);
    setCurrentWidget(page);
    QWidget *focus = preferredFocus(page);
    setFocusProxy(focus);
    if (focus != page || page->focusProxy())
        focus->setFocus();
    Q_EMIT depthChanged(depth());
    co_return co_await future;
}

void Navigator::pop(QVariant result)
{
    if (_entries.empty())
        return;
    std::unique_ptr<Entry> entry = std::move(_entries.back());
    _entries.pop_back();
    if (QWidget *page = entry->page) {
        removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    if (QWidget *current = top()) {
        setCurrentWidget(current);
        setFocusProxy(preferredFocus(current));
    }
    entry->complete(std::move(result));
    Q_EMIT depthChanged(depth());
}

void Navigator::popPage(QWidget *widget, QVariant result)
{
    const int index = _indexOf(widget);
    if (index < 0)
        return;
    while (depth() > index + 1)
        pop();
    pop(std::move(result));
}

bool Navigator::isPushed(const QWidget *widget) const
{
    return _indexOf(widget) >= 0;
}

int Navigator::_indexOf(const QWidget *widget) const
{
    for (int i = 0; i < depth(); ++i) {
        const QWidget *page = _entries[static_cast<size_t>(i)]->page;
        if (page && (page == widget || page->isAncestorOf(widget)))
            return i;
    }
    return -1;
}

void Navigator::_dismissAll()
{
    while (!_entries.empty())
        pop();
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return nullptr;
}

} // namespace wexa
