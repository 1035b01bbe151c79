#pragma once

#include "biz/biz_records.h"
#include "biz/kit/biz_list_page.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

namespace wexa
{

class ChatService;

// The user's profile and, once there is one, the people to show.
struct DatingLists {
    std::optional<BizDatingProfile> profile;
    QList<BizDatingProfile> candidates;
    QList<BizDatingProfile> matches;
};

// Matchmaking (Discover tile "婚恋"): the user's profile, recommended people, likes and mutual
// likes that open a direct conversation. People show by Wexa number and age only.
// Keys: "dating-page", "dating-loading", "dating-create-view", "dating-create", "dating-tabs",
// "dating-candidates", "dating-matches", "dating-mine", "dating-edit", per card "dating-card",
// "dating-like", "dating-message", "dating-likes-me"; the form "dating-form" with
// "dating-gender-男"/"dating-gender-女", "dating-year", "dating-city", "dating-bio",
// "dating-looking".
class DatingPage : public BizListPage
{
    Q_OBJECT
public:
    explicit DatingPage(ChatService &chat, QWidget *parent = nullptr);

    const std::optional<BizDatingProfile> &profile() const { return _lists.profile; }
    const QList<BizDatingProfile> &candidates() const { return _lists.candidates; }
    const QList<BizDatingProfile> &matches() const { return _lists.matches; }

    QCoro::Task<void> load() override;
    QCoro::Task<void> like(BizDatingProfile profile);
    QCoro::Task<void> openChat(BizDatingProfile profile);
    QCoro::Task<void> editProfile();

protected:
    void redraw() override;

private:
    QWidget *_profileCard(const BizDatingProfile &profile, bool actions);

    QWidget *_createView;
    DatingLists _lists;
};

// The birth year typed into the profile form: a decimal integer, 0 when it is not one.
qint64 birthYearFromText(const QString &text);

} // namespace wexa
