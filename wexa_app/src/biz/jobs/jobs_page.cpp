/*
 * Builds the three tabs of the job page from one board that is fetched as a unit. load() hands the
 * fetch to the base class, which stores the result in _board and calls redraw() to rebuild the
 * cards from it. Buttons start detached coroutines that ask the user, send the change to the
 * server and then load again, so the cards follow the server's data and are not patched locally.
 * The page can be destroyed during a wait, so these coroutines check a QPointer before they touch
 * it again.
 */
#include "jobs_page.h"

#include "biz/kit/card_column.h"
#include "biz/kit/form_dialog.h"
#include "biz/kit/settle.h"
#include "chat_service.h"
#include "ui/api_error.h"
#include "ui/detached.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/icon_loader.h"
#include "ui/theme.h"
#include "ui/transient_message.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wexa
{

namespace
{
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kJobsOrange(0xF5, 0x7C, 0x00);

struct StatusLabel {
    QString text;
    QColor color;
};
// Values other than 1 and 2 read as pending, while _applicationCard() offers its decision buttons
// for 0 alone: a status of 3 would get the pending badge and no buttons.
StatusLabel applicationStatus(int status)
{
    if (status == 1)
        return {QStringLiteral("已通过"), kGreen};
    if (status == 2)
        return {QStringLiteral("已拒绝"), theme::kSecondaryText};
    return {QStringLiteral("待处理"), kJobsOrange};
}

// The button is created without a parent; the card's layout gives it one.
QPushButton *tonalButton(const QString &text, const QString &key)
{
    auto *button = new QPushButton(text);
    button->setObjectName(key);
    theme::setRole(button, "tonal");
    return button;
}

QPushButton *outlinedButton(const QString &text, const QString &key)
{
    auto *button = new QPushButton(text);
    button->setObjectName(key);
    return button;
}
} // namespace

namespace
{
// The token is taken by value because the coroutine frame must own it across the awaits; biz is a
// reference and has to outlive the fetch.
QCoro::Task<JobBoard> fetchJobBoard(BizApi &biz, QString token)
{
    // The three requests run at once; the board changes only when all succeed.
    auto all = biz.jobs(token);
    auto mine = biz.jobs(token, true);
    auto applications = biz.applications(token);
    JobBoard board;
    // Shared by the three settle() calls and examined after the last one, so the function does not
    // throw while one of its requests is still waiting to be collected.
    std::exception_ptr failure;
    co_await settle(std::move(all), board.jobs, failure);
    co_await settle(std::move(mine), board.myJobs, failure);
    co_await settle(std::move(applications), board.applications, failure);
    if (failure)
        std::rethrow_exception(failure);
    co_return board;
}
} // namespace

// The order of the tabs fixes the indices redraw() uses: 0 for open positions, 1 for the user's
// own, 2 for applications.
JobsPage::JobsPage(ChatService &chat, QWidget *parent)
    : BizListPage(chat, QStringLiteral("工作"), QStringLiteral("jobs-page"),
                  QStringLiteral("jobs-loading"), parent)
{
    addTabs(QStringLiteral("jobs-tabs"),
            {{QStringLiteral("招聘中"), QStringLiteral("jobs-all")},
             {QStringLiteral("我发布的"), QStringLiteral("jobs-mine")},
             {QStringLiteral("投递记录"), QStringLiteral("jobs-applications")}});
    setFloatingAction(QStringLiteral("jobs-publish"), IconLoader::icon(Icon::Plus, Qt::white),
                      QStringLiteral("发布职位"), [this] { return publish(); });
    // Has to come last: it calls redraw() at once, which needs the three lists created above.
    start();
}

bool JobsPage::_isMine(const BizJob &job) const
{
    return job.publisherId == chat().session().userId;
}

// True for an application received on one of the user's own positions. The job is looked up in
// _board.myJobs, so both lists must come from the same fetch; without own positions, each
// application counts as sent by the user.
bool JobsPage::_concernsMe(const BizJobApplication &application) const
{
    return std::any_of(_board.myJobs.begin(), _board.myJobs.end(),
                       [&](const BizJob &job) { return job.id == application.jobId; });
}

// A failed fetch does not reach the callers as an exception: loadInto() catches it, leaves _board
// as it was and lets _loaded() show the error.
QCoro::Task<void> JobsPage::load()
{
    co_await loadInto(fetchJobBoard(chat().biz(), token()), _board);
}

// Also runs from start() with an empty board, when each list gets its empty hint behind the
// spinner. New cards are made on each run, and setCards() takes them over and drops the previous
// ones.
void JobsPage::redraw()
{
    QList<QWidget *> all;
    for (const BizJob &job : std::as_const(_board.jobs))
        all << _jobCard(job, false);
    list(0)->setCards(all, QStringLiteral("暂无招聘信息"),
                      IconLoader::icon(Icon::Briefcase, theme::kHintIcon));
    QList<QWidget *> mine;
    for (const BizJob &job : std::as_const(_board.myJobs))
        mine << _jobCard(job, true);
    list(1)->setCards(mine, QStringLiteral("你还没有发布职位"),
                      IconLoader::icon(Icon::Briefcase, theme::kHintIcon));
    QList<QWidget *> applications;
    for (const BizJobApplication &application : std::as_const(_board.applications))
        applications << _applicationCard(application);
    list(2)->setCards(applications, QStringLiteral("暂无投递记录"),
                      IconLoader::icon(Icon::File, theme::kHintIcon));
}

// Serves the first two tabs; mineTab is true for the user's own list, where an open position gets
// a close button instead of the apply states.
QWidget *JobsPage::_jobCard(const BizJob &job, bool mineTab)
{
    QVBoxLayout *column = nullptr;
    QWidget *card = bizCard(&column, QStringLiteral("job-card"));
    auto *top = new QHBoxLayout();
    auto *title = textLabel(job.title, 16, 600);
    title->setWordWrap(true);
    top->addWidget(title, 1);
    top->addWidget(textLabel(job.salary.isEmpty() ? QStringLiteral("面议") : job.salary, 14, 600,
                             QColor(0xE6, 0x4A, 0x19)),
                   0, Qt::AlignTop);
    column->addLayout(top);
    // Company, then the city if there is one, then the publisher's number: "A · B · 发布者 Wexa号 7",
    // or "A · 发布者 Wexa号 7" without a city.
    QString line = job.company;
    if (!job.city.isEmpty())
        line += QStringLiteral(" · ") + job.city;
    line += QStringLiteral(" · 发布者 Wexa号 ") + QString::number(job.publisherWexaNo);
    auto *meta = textLabel(line, 12, 400, theme::kSecondaryText);
    meta->setWordWrap(true);
    column->addWidget(meta);
    if (!job.description.isEmpty()) {
        // At most four lines, cut with an ellipsis.
        auto *description = textLabel(QString(), 13);
        const QFontMetrics metrics(description->font());
        QStringList lines = job.description.split(QLatin1Char('\n'));
        // Six lines of 10 characters become four lines, 43 characters with the breaks, plus the
        // ellipsis; a single line of 200 becomes 160 plus the ellipsis.
        QString text = lines.mid(0, 4).join(QLatin1Char('\n'));
        if (lines.size() > 4 || text.size() > 160)
            text = text.left(160) + QStringLiteral("…");
        description->setText(text);
        description->setWordWrap(true);
        // Wrapping can turn a short text into more than four rows on a narrow card, so the height
        // is capped as well: a line spacing of 18 gives 74.
        description->setMaximumHeight(metrics.lineSpacing() * 4 + 2);
        column->addWidget(description);
    }
    auto *bottom = new QHBoxLayout();
    bottom->addWidget(textLabel(dateText(job.createdAt), 12, 400, theme::kSecondaryText));
    bottom->addStretch(1);
    // The order decides which state wins. Closed comes first, so a closed position offers no
    // action in either tab; in the first tab an earlier application comes before ownership, and
    // just what remains can be applied for.
    if (job.status != 0) {
        bottom->addWidget(textLabel(QStringLiteral("已关闭"), 13, 400, theme::kSecondaryText));
    } else if (mineTab) {
        auto *close = outlinedButton(QStringLiteral("关闭职位"), QStringLiteral("job-close"));
        // The job is captured by value because the record in _board is replaced by the next load
        // while the button may still be waiting for a click.
        connect(close, &QPushButton::clicked, this,
                [this, job] { runDetached(_close(job), QStringLiteral("job close failed: ")); });
        bottom->addWidget(close);
    } else if (job.applied) {
        bottom->addWidget(textLabel(QStringLiteral("已投递"), 13, 400, theme::kSecondaryText));
    } else if (_isMine(job)) {
        auto *own = tonalButton(QStringLiteral("我发布的"), QStringLiteral("job-own"));
        own->setEnabled(false);
        bottom->addWidget(own);
    } else {
        auto *apply = tonalButton(QStringLiteral("投递简历"), QStringLiteral("job-apply"));
        connect(apply, &QPushButton::clicked, this,
                [this, job] { runDetached(_apply(job), QStringLiteral("job apply failed: ")); });
        bottom->addWidget(apply);
    }
    column->addLayout(bottom);
    return card;
}

QWidget *JobsPage::_applicationCard(const BizJobApplication &application)
{
    QVBoxLayout *column = nullptr;
    QWidget *card = bizCard(&column, QStringLiteral("application-card"));
    auto *top = new QHBoxLayout();
    top->addWidget(textLabel(application.jobTitle, 15, 600), 1);
    // The number is turned into text and colour here, but the buttons below test the raw status.
    const StatusLabel status = applicationStatus(application.status);
    top->addWidget(badgeLabel(status.text, status.color));
    column->addLayout(top);
    // Sent and received applications share the tab: the user's own ones say so.
    column->addWidget(
        textLabel(QStringLiteral("Wexa号 ") + QString::number(application.applicantWexaNo) +
                      (_concernsMe(application) ? QString() : QStringLiteral(" · 我的投递")),
                  12, 400, theme::kSecondaryText));
    if (!application.message.isEmpty()) {
        auto *message = textLabel(QStringLiteral("“") + application.message + QStringLiteral("”"));
        message->setWordWrap(true);
        column->addWidget(message);
    }
    auto *bottom = new QHBoxLayout();
    bottom->addWidget(textLabel(dateText(application.createdAt), 12, 400, theme::kSecondaryText));
    bottom->addStretch(1);
    // Just the receiving side decides, and just while the status is 0; after a decision the reload
    // redraws the card without the buttons.
    if (_concernsMe(application) && application.status == 0) {
        auto *reject = new QPushButton(QStringLiteral("拒绝"));
        reject->setObjectName(QStringLiteral("application-reject"));
        theme::setRole(reject, "text");
        auto *approve = tonalButton(QStringLiteral("通过"), QStringLiteral("application-approve"));
        connect(reject, &QPushButton::clicked, this, [this, application] {
            runDetached(_decide(application, false), QStringLiteral("application decide failed: "));
        });
        connect(approve, &QPushButton::clicked, this, [this, application] {
            runDetached(_decide(application, true), QStringLiteral("application decide failed: "));
        });
        bottom->addWidget(reject);
        bottom->addWidget(approve);
    }
    column->addLayout(bottom);
    return card;
}

// Takes the job by value: the reload below deletes the card whose click handler holds the captured
// copy, and the coroutine still needs its own. The same goes for _close() and _decide().
QCoro::Task<void> JobsPage::_apply(BizJob job)
{
    QPointer<JobsPage> self(this);
    PromptOptions options;
    options.maxLines = 3;
    const auto message =
        co_await promptText(this, QStringLiteral("投递：") + job.title,
                            QStringLiteral("打个招呼，介绍一下自己（选填）"), options);
    // No value means the prompt was cancelled. An empty message is a value and is sent, as the
    // greeting is optional.
    if (!self || !message)
        co_return;
    try {
        co_await chat().biz().applyJob(token(), job.id, *message);
        if (!self)
            co_return;
        // The success toast waits for the reload, so by then the card can already show the
        // position as applied for.
        co_await load();
        if (self)
            toast(this, QStringLiteral("投递成功"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Closing needs a confirmation first; a refusal leaves without a request. On success the reload is
// the feedback, with no toast of its own.
QCoro::Task<void> JobsPage::_close(BizJob job)
{
    QPointer<JobsPage> self(this);
    const bool confirmed = co_await confirmAction(
        this, QStringLiteral("关闭职位"), QStringLiteral("关闭后不再接受投递：") + job.title);
    if (!self || !confirmed)
        co_return;
    try {
        co_await chat().biz().closeJob(token(), job.id);
        if (self)
            co_await load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Both decisions take the same path and differ in the question asked and in the flag sent.
// Approving names the position, rejecting names the applicant's number.
QCoro::Task<void> JobsPage::_decide(BizJobApplication application, bool approve)
{
    QPointer<JobsPage> self(this);
    const bool confirmed =
        approve ? co_await confirmAction(this, QStringLiteral("通过投递"),
                                         QStringLiteral("通过后对方会看到“已通过”：") +
                                             application.jobTitle)
                : co_await confirmAction(this, QStringLiteral("拒绝投递"),
                                         QStringLiteral("确定拒绝 Wexa号 ") +
                                             QString::number(application.applicantWexaNo) +
                                             QStringLiteral(" 的投递吗？"));
    // The pointer is tested first, since the page may have gone while the dialog was open.
    if (!self || !confirmed)
        co_return;
    try {
        co_await chat().biz().decideApplication(token(), application.id, approve);
        if (self)
            co_await load();
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

// Asks for the fields, checks the two required ones, creates the position and reloads. The form is
// already closed when the check runs, so a missing title or company ends the attempt and the user
// has to open the form again.
QCoro::Task<void> JobsPage::publish()
{
    QPointer<JobsPage> self(this);
    // The order is a contract with the at() calls below, which read the answers by position: 0
    // title, 1 company, 2 city, 3 salary, 4 description. A field inserted in the middle shifts the
    // ones after it.
    const QList<FormField> fields = {
        FormField{QStringLiteral("job-title"), QStringLiteral("职位名称")},
        FormField{QStringLiteral("job-company"), QStringLiteral("公司/团队")},
        FormField{QStringLiteral("job-city"), QStringLiteral("城市")},
        FormField{QStringLiteral("job-salary"), QStringLiteral("薪资范围")},
        FormField{QStringLiteral("job-description"), QStringLiteral("职位描述"), {}, 3}};
    const auto values =
        co_await askForm(this, QStringLiteral("job-form"), QStringLiteral("发布职位"), fields,
                         QStringLiteral("发布"));
    if (!self || !values)
        co_return;
    // Trimmed before the check, so a title of spaces counts as missing. City, salary and
    // description may be empty; _jobCard() then leaves out the city and the description and shows
    // "面议" for the salary.
    const QString title = values->at(0).trimmed();
    const QString company = values->at(1).trimmed();
    if (title.isEmpty() || company.isEmpty()) {
        toast(this, QStringLiteral("请填写职位与公司"));
        co_return;
    }
    try {
        co_await chat().biz().createJob(token(), title, company, values->at(2).trimmed(),
                                        values->at(3).trimmed(), values->at(4).trimmed());
        if (!self)
            co_return;
        co_await load();
        if (self)
            toast(this, QStringLiteral("职位已发布"));
    } catch (const std::exception &e) {
        if (self)
            toast(this, apiError(e));
    }
}

} // namespace wexa
