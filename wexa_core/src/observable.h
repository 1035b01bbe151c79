#pragma once

#include <QObject>
#include <QPointer>

#include <utility>

namespace wexa
{

// Change notifier of an Observable; a QObject so that subscriptions die with their context.
class ObservableNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

// An observable value: replaced, never changed in place; every set notifies,
// even when the new value equals the old one.
template <typename T> class Observable
{
public:
    Observable() = default;
    explicit Observable(T initial) : _value(std::move(initial)) {}
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    const T &value() const { return _value; }

    void set(T value)
    {
        _value = std::move(value);
        Q_EMIT _notifier.changed();
    }

    // Calls fn(value) after every set, for as long as context lives.
    template <typename Fn> QMetaObject::Connection subscribe(const QObject *context, Fn fn) const
    {
        return QObject::connect(&_notifier, &ObservableNotifier::changed, context,
                                [this, fn = std::move(fn)]() { fn(_value); });
    }

    const ObservableNotifier *notifier() const { return &_notifier; }

private:
    T _value{};
    ObservableNotifier _notifier;
};

} // namespace wexa
