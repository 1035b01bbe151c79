#pragma once

#include "biz/biz_records.h"
#include "biz/kit/biz_list_page.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace wexa
{

class ChatService;

// What the job board shows, fetched together.
struct JobBoard {
    QList<BizJob> jobs;
    QList<BizJob> myJobs;
    QList<BizJobApplication> applications;
};

// The job board (Discover tile "工作"): open positions, the user's own positions and the
// applications, with applying, publishing, closing and deciding.
// Keys: "jobs-page", "jobs-loading", "jobs-tabs", "jobs-all", "jobs-mine", "jobs-applications",
// "jobs-publish"; on cards "job-apply", "job-own", "job-close", "application-approve",
// "application-reject"; the publishing form "job-form".
class JobsPage : public BizListPage
{
    Q_OBJECT
public:
    explicit JobsPage(ChatService &chat, QWidget *parent = nullptr);

    const QList<BizJob> &jobs() const { return _board.jobs; }
    const QList<BizJob> &myJobs() const { return _board.myJobs; }
    const QList<BizJobApplication> &applications() const { return _board.applications; }

    QCoro::Task<void> load() override;
    // The publishing form, then the new position.
    QCoro::Task<void> publish();

protected:
    void redraw() override;

private:
    bool _isMine(const BizJob &job) const;
    bool _concernsMe(const BizJobApplication &application) const;
    QCoro::Task<void> _apply(BizJob job);
    QCoro::Task<void> _close(BizJob job);
    QCoro::Task<void> _decide(BizJobApplication application, bool approve);
    QWidget *_jobCard(const BizJob &job, bool mineTab);
    QWidget *_applicationCard(const BizJobApplication &application);

    JobBoard _board;
};

} // namespace wexa
