/*
 * Runs the load cycle shared by list pages on a stack of views: spinner, content and failure view.
 * start() shows the spinner and launches load(); the subclass fetches through loadInto(), which
 * ends in _loaded(), and that picks the view or a toast and calls redraw(). Refresh and retry
 * enter the same cycle. The indices matter: the spinner stays at 0 and the content is inserted at
 * 1.
 */
#include "biz_list_page.h"

#include "card_column.h"
#include "chat_service.h"
#include "load_failed_view.h"
#include "ui/api_error.h"
#include "ui/biz_scaffold.h"
#include "ui/detached.h"
#include "ui/transient_message.h"

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace wexa
{

BizListPage::BizListPage(ChatService &chat, const QString &title, const QString &key,
                         const QString &loadingKey, QWidget *parent)
    : QWidget(parent), _chat(chat), _scaffold(new BizScaffold(title)), _stack(new QStackedWidget()),
      _failedView(new LoadFailedView())
{
    setObjectName(key);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scaffold);
    _stack->addWidget(loadingView(loadingKey));
    _stack->addWidget(_failedView);
    // Retry returns to the loading state and the spinner, unlike the refresh action, which leaves
    // the current view up while it loads.
    connect(_failedView, &LoadFailedView::retry, this, [this] {
        _loading = true;
        _stack->setCurrentIndex(0);
        runDetached(load(), objectName() + QStringLiteral(" load failed: "));
    });
    _scaffold->setBody(_stack);
    _scaffold->setRefreshAction([this] { return load(); });
}

QString BizListPage::token() const
{
    return _chat.session().accessToken;
}

CardColumn *BizListPage::addList(const QString &key)
{
    auto *list = new CardColumn(key);
    _lists << list;
    // Inserting at 1 pushes the failure view back, so the index _loaded() switches to is the
    // content.
    _stack->insertWidget(1, list);
    _focusOn(list);
    return list;
}

void BizListPage::addTabs(const QString &key, const QList<std::pair<QString, QString>> &tabs)
{
    QStringList names;
    for (const auto &tab : tabs)
        names << tab.first;
    _tabs = bizTabs(key, names);
    auto *pages = new QStackedWidget();
    for (const auto &tab : tabs) {
        auto *list = new CardColumn(tab.second);
        _lists << list;
        pages->addWidget(list);
    }
    connect(_tabs, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);
    // The first list added by this call: with three lists and three tabs, index 0.
    _focusOn(_lists.value(_lists.size() - tabs.size()));
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_tabs);
    column->addWidget(pages, 1);
    _stack->insertWidget(1, content);
}

void BizListPage::_focusOn(QWidget *list)
{
    // A page opens with the keys on its list (arrows and page keys scroll it), not on the back
    // button, which would show a focus frame.
    if (!focusProxy() && list)
        setFocusProxy(list);
}

void BizListPage::addView(QWidget *view)
{
    _stack->addWidget(view);
}

void BizListPage::showView(QWidget *view)
{
    _stack->setCurrentWidget(view);
}

void BizListPage::showSpinner()
{
    _stack->setCurrentIndex(0);
}

void BizListPage::setCurrentTab(int tab)
{
    if (_tabs)
        _tabs->setCurrentIndex(tab);
}

int BizListPage::currentTab() const
{
    return _tabs ? _tabs->currentIndex() : -1;
}

QPushButton *BizListPage::setFloatingAction(const QString &key, const QIcon &icon,
                                            const QString &text,
                                            std::function<QCoro::Task<void>()> action)
{
    auto *button = floatingButton(key, icon, text);
    connect(button, &QPushButton::clicked, this, [key, action = std::move(action)] {
        runDetached(action(), key + QStringLiteral(" failed: "));
    });
    _scaffold->setFloatingButton(button);
    return button;
}

// The virtual calls reach the subclass because its constructor body is already running; from this
// class's own constructor they would not.
void BizListPage::start()
{
    _stack->setCurrentIndex(0);
    redraw();
    runDetached(load(), objectName() + QStringLiteral(" load failed: "));
}

// A failure before the first success shows the failure view; after one it is a toast over the old
// records, which loadInto() left untouched.
void BizListPage::_loaded(std::exception_ptr failure)
{
    const bool first = _loading;
    _loading = false;
    if (failure && !_hasLoaded) {
        _failedView->setText(apiError(failure));
        _stack->setCurrentWidget(_failedView);
        return;
    }
    _hasLoaded = true;
    if (failure)
        toast(this, apiError(failure));
    // Selected before redraw(), so that redraw() can still switch to another view with showView()
    // or showSpinner().
    _stack->setCurrentIndex(1);
    redraw();
    // The list was hidden behind the spinner when the page opened; the keys go to it now unless
    // the user moved them elsewhere.
    QWidget *focused = QApplication::focusWidget();
    if (first && isVisible() && (!focused || isAncestorOf(focused)))
        setFocus();
}

} // namespace wexa
