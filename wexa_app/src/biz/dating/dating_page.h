#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QTabBar;

namespace wexa
{

class BizScaffold;
class CardColumn;
class ChatService;

// Matchmaking (Discover tile "婚恋"): the user's profile, recommended people, likes and mutual
// likes that open a direct conversation. People show by Wexa number and age only.
// Keys: "dating-page", "dating-loading", "dating-create-view", "dating-create", "dating-tabs",
// "dating-candidates", "dating-matches", "dating-mine", "dating-edit", per card "dating-card",
// "dating-like", "dating-message", "dating-likes-me"; the form "dating-form" with
// "dating-gender-男"/"dating-gender-女", "dating-year", "dating-city", "dating-bio",
// "dating-looking".
class DatingPage : public QWidget
{
    Q_OBJECT
public:
    explicit DatingPage(ChatService &chat, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const std::optional<BizDatingProfile> &profile() const { return _profile; }
    const QList<BizDatingProfile> &candidates() const { return _candidates; }
    const QList<BizDatingProfile> &matches() const { return _matches; }
    void setCurrentTab(int tab);

    QCoro::Task<void> load();
    QCoro::Task<void> like(BizDatingProfile profile);
    QCoro::Task<void> openChat(BizDatingProfile profile);
    QCoro::Task<void> editProfile();

private:
    QString _token() const;
    void _redraw();
    QWidget *_profileCard(const BizDatingProfile &profile, bool actions);

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    QTabBar *_tabs;
    QStackedWidget *_pages;
    CardColumn *_candidateList;
    CardColumn *_matchList;
    CardColumn *_mineList;
    bool _loading = true;
    std::optional<BizDatingProfile> _profile;
    QList<BizDatingProfile> _candidates;
    QList<BizDatingProfile> _matches;
};

// The birth year typed into the profile form: a decimal integer, 0 when it is not one.
qint64 birthYearFromText(const QString &text);

} // namespace wexa
