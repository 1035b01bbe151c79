#pragma once

#include "biz/biz_records.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QStackedWidget;
class QTabBar;

namespace wexa
{

class BizScaffold;
class CardColumn;
class ChatService;

// The job board (Discover tile "工作"): open positions, the user's own positions and the
// applications, with applying, publishing, closing and deciding.
// Keys: "jobs-page", "jobs-loading", "jobs-tabs", "jobs-all", "jobs-mine", "jobs-applications",
// "jobs-publish"; on cards "job-apply", "job-own", "job-close", "application-approve",
// "application-reject"; the publishing form "job-form".
class JobsPage : public QWidget
{
    Q_OBJECT
public:
    explicit JobsPage(ChatService &chat, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const QList<BizJob> &jobs() const { return _jobs; }
    const QList<BizJob> &myJobs() const { return _myJobs; }
    const QList<BizJobApplication> &applications() const { return _applications; }
    void setCurrentTab(int tab);

    QCoro::Task<void> load();

private:
    QString _token() const;
    bool _isMine(const BizJob &job) const;
    bool _concernsMe(const BizJobApplication &application) const;
    QCoro::Task<void> _apply(BizJob job);
    QCoro::Task<void> _close(BizJob job);
    QCoro::Task<void> _decide(BizJobApplication application, bool approve);
    QCoro::Task<void> _publish();
    void _redraw();
    QWidget *_jobCard(const BizJob &job, bool mineTab);
    QWidget *_applicationCard(const BizJobApplication &application);

    ChatService &_chat;
    BizScaffold *_scaffold;
    QStackedWidget *_stack;
    QTabBar *_tabs;
    QStackedWidget *_pages;
    CardColumn *_allList;
    CardColumn *_mineList;
    CardColumn *_applicationList;
    bool _loading = true;
    QList<BizJob> _jobs;
    QList<BizJob> _myJobs;
    QList<BizJobApplication> _applications;
};

} // namespace wexa
