#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <memory>

namespace wexa
{

// The page stack of a window. The root page is always there; pages pushed over it cover it
// until they are popped. push() waits for the pushed page's result: the value given to pop(),
// or an invalid QVariant when the page was dismissed (Esc, the back button, the stack going).
//
//   const QVariant phone = co_await navigator->push(new ForgotPasswordPage(...));
//
// The caller may be gone by the time the result arrives: guard it with a QPointer.
class Navigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // Replaces the whole stack by a new root page (taken over); pushed pages are dismissed.
    void setRoot(QWidget *root);
    QWidget *root() const { return _root; }

    // Shows the page (taken over) above the current one; completes with its result.
    QCoro::Task<QVariant> push(QWidget *page);
    // Closes the top page with a result; does nothing when only the root is shown.
    void pop(QVariant result = {});
    // Closes the pushed page that holds widget (and every page above it).
    void popPage(QWidget *widget, QVariant result = {});

    // Pushed pages above the root.
    int depth() const { return static_cast<int>(_entries.size()); }
    QWidget *top() const;
    // True when widget lies on a pushed page (not on the root).
    bool isPushed(const QWidget *widget) const;

    // The nearest navigator above widget, or nullptr.
    static Navigator *of(const QWidget *widget);

Q_SIGNALS:
    void depthChanged(int depth);

private:
    struct Entry;
    int _indexOf(const QWidget *widget) const;
    void _dismissAll();

    QPointer<QWidget> _root;
    std::vector<std::unique_ptr<Entry>> _entries;
};

} // namespace wexa
