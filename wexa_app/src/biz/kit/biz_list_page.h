#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <utility>

class QIcon;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace wexa
{

class BizScaffold;
class CardColumn;
class ChatService;
class LoadFailedView;

// The frame of a business page that shows records loaded from the server: the scaffold with
// its refresh action, a spinner until the first load ends, then the content (one CardColumn,
// or a tab bar with a CardColumn per tab). A subclass adds its content and floating button in
// its constructor, calls start() last, fetches in load() through loadInto() and fills its
// lists in redraw(). Until a load has succeeded, a failed one shows LoadFailedView with
// "重试" instead of the content, never an empty list or a first-use prompt.
class BizListPage : public QWidget
{
    Q_OBJECT
public:
    bool isLoading() const { return _loading; }
    // Whether a load has succeeded: only then do the records held say what the server has.
    bool hasLoaded() const { return _hasLoaded; }
    // Fetches the records again; a failure shows as a toast and keeps the records shown.
    virtual QCoro::Task<void> load() = 0;

    // The tab shown (tab pages only).
    void setCurrentTab(int tab);
    int currentTab() const;

protected:
    // key names the page, loadingKey its spinner.
    BizListPage(ChatService &chat, const QString &title, const QString &key,
                const QString &loadingKey, QWidget *parent = nullptr);

    ChatService &chat() const { return _chat; }
    QString token() const;
    BizScaffold *scaffold() const { return _scaffold; }

    // The content: one list (key names it)…
    CardColumn *addList(const QString &key);
    // …or a tab bar (key) with one list per tab: its name and key.
    void addTabs(const QString &key, const QList<std::pair<QString, QString>> &tabs);
    CardColumn *list(int index = 0) const { return _lists.value(index); }
    // A view shown instead of the content while redraw() asks for it (e.g. a first-use prompt).
    void addView(QWidget *view);
    void showView(QWidget *view);
    // Keeps the spinner after a load (nothing to show yet).
    void showSpinner();
    // The floating button; a click runs action, its failure is logged under the key.
    QPushButton *setFloatingAction(const QString &key, const QIcon &icon, const QString &text,
                                   std::function<QCoro::Task<void>()> action);

    // Draws the records held; runs after every load.
    virtual void redraw() = 0;
    // Draws and starts the first load; the subclass's constructor calls it last.
    void start();

    // Waits for a fetch and, while the page lives, stores its value into target (only on
    // success), ends the loading state and redraws.
    template <typename T, typename Target>
    QCoro::Task<void> loadInto(QCoro::Task<T> fetch, Target &target)
    {
        QPointer<BizListPage> self(this);
        std::exception_ptr failure;
        try {
            T value = co_await std::move(fetch);
            if (self)
                target = std::move(value);
        } catch (...) {
            failure = std::current_exception();
        }
        if (self)
            _loaded(failure);
    }

private:
    void _loaded(std::exception_ptr failure);
    void _focusOn(QWidget *list);

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    LoadFailedView *_failedView;
    QTabBar *_tabs = nullptr;
    QList<CardColumn *> _lists;
    bool _loading = true;
    bool _hasLoaded = false;
};

} // namespace wexa
