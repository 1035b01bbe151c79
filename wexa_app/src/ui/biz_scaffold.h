#pragma once

#include "pull_to_refresh.h"

#include <QIcon>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace wexa
{

// The frame of a pushed or tab page: an app bar (back button when the page lies on a pushed
// page of a Navigator, the title, the actions), the body and an optional floating button.
// With a refresh action the app bar ends with the "刷新" icon button, F5 runs it, and every
// list in the body refreshes when pulled past its top.
// Keys: "scaffold-back", "scaffold-title", "scaffold-refresh".
class BizScaffold : public QWidget
{
    Q_OBJECT
public:
    explicit BizScaffold(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;

    // The body (taken over); replaces the previous one.
    void setBody(QWidget *body);
    QWidget *body() const { return _body; }

    // An icon button in the app bar, before the refresh button.
    QToolButton *addAction(const QIcon &icon, const QString &tooltip,
                           std::function<void()> onClick);
    void addActionWidget(QWidget *widget);

    // Shows the refresh button and wires pull-to-refresh into lists of the body.
    void setRefreshAction(PullToRefresh::Action action);
    // Runs the refresh action (no-op without one, or while it runs).
    QCoro::Task<void> refresh();
    bool isRefreshing() const { return _refreshing; }

    // A round floating button at the bottom right of the body (taken over).
    void setFloatingButton(QAbstractButton *button);

    // Forces the back button on or off; by default it shows on pushed pages only.
    void setBackVisible(bool visible);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _wirePull();
    void _placeFloating();

    QWidget *_appBar;
    QToolButton *_back;
    QLabel *_title;
    QHBoxLayout *_actions;
    QToolButton *_refreshButton = nullptr;
    QVBoxLayout *_layout;
    QWidget *_body = nullptr;
    QAbstractButton *_floating = nullptr;
    PullToRefresh::Action _refresh;
    bool _refreshing = false;
    std::optional<bool> _backForced;
};

// A white card with rounded corners, set 12 in from the sides and 6 from its neighbours, with
// 14 of space around its content. Add content to layout().
class SectionCard : public QWidget
{
    Q_OBJECT
public:
    explicit SectionCard(QWidget *child = nullptr, QWidget *parent = nullptr);
    // The card's own layout (inside the padding).
    QVBoxLayout *cardLayout() const { return _cardLayout; }
    QWidget *card() const { return _card; }

private:
    QWidget *_card;
    QVBoxLayout *_cardLayout;
};

// The content of an empty list: a scroll area that can always be scrolled (so pulling still
// refreshes) with the icon in light grey 120 from the top and the text centred below it.
// Keys: "empty-hint", "empty-hint-text".
QWidget *emptyHint(const QString &text, const QIcon &icon = {}, QWidget *parent = nullptr);

} // namespace wexa
