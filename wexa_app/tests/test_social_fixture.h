#pragma once

// Shared set-up of the contact, group and search screen tests: one real wexa-server per test
// binary, signed-in users each with a store of their own, and a window holding a home shell
// over a navigator so that screens open conversations and push pages the real way.

#include "chat/chat_page.h"
#include "chat_service.h"
#include "format.h"
#include "rest_client.h"
#include "run_task.h"
#include "server_process.h"
#include "shell/home_shell.h"
#include "ui/detached.h"
#include "ui/navigator.h"
#include "ui/screen_route.h"
#include "ui/transient_message.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace wexa::testing
{

// One signed-in person: account, store, service and a window with the home shell.
struct Person {
    QString phone;
    QString password;
    AuthData auth;
    QTemporaryDir dir;
    std::unique_ptr<db::AppDatabase> db;
    std::unique_ptr<ChatService> service;
    std::unique_ptr<Navigator> window;
    HomeShell *shell = nullptr;

    ChatService &chat() { return *service; }
    QString id() const { return auth.user.id; }
    qint64 number() const { return auth.user.wexaNo; }

    // Pushes a page over the shell.
    template <typename Page> Page *push(Page *page)
    {
        pushScreen(shell, page);
        return page;
    }

    ChatPage *chatPage() const { return static_cast<ChatPage *>(shell->page(HomeShell::ChatTab)); }

    ~Person()
    {
        window.reset();
        if (service)
            runTask(service->dispose());
    }
};

class SocialFixture
{
public:
    explicit SocialFixture(const QString &baseUrl) : _baseUrl(baseUrl) {}

    std::unique_ptr<Person> person(const QString &nickname, bool withWindow = true)
    {
        auto p = std::make_unique<Person>();
        RestClient rest(_baseUrl);
        p->phone = QStringLiteral("136") +
                   QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000000), 8, 10,
                                            QLatin1Char('0'));
        p->password = QStringLiteral("pw-") + p->phone;
        const QString device = QStringLiteral("dev-%1").arg(QRandomGenerator::global()->generate());
        const DeviceInfo info{device, QStringLiteral("windows"), QStringLiteral("test")};
        const Json sent = runTask(rest.sendRegisterCode(p->phone));
        const QString code = QString::fromStdString(sent.at("dev_code").get<std::string>());
        p->auth = runTask(rest.registerAccount(p->phone, p->password, code, info));
        p->auth.user = runTask(rest.updateNickname(p->auth.access, nickname));
        AuthSession session;
        session.baseUrl = _baseUrl;
        session.accessToken = p->auth.access;
        session.refreshToken = p->auth.refresh;
        session.userId = p->auth.user.id;
        session.wexaNo = p->auth.user.wexaNo;
        session.account = p->auth.user.account;
        session.nickname = p->auth.user.nickname;
        session.deviceId = device;
        session.platform = QStringLiteral("windows");
        p->db = std::make_unique<db::AppDatabase>(p->dir.filePath(QStringLiteral("wexa.sqlite")));
        ChatService::Options options;
        options.dataDir = p->dir.path();
        options.notifier = [](const QString &, const QString &) {};
        p->service = runTask(ChatService::open(*p->db, session, std::move(options)), 30000);
        runTask(p->service->listRefreshed());
        if (withWindow) {
            p->window = std::make_unique<Navigator>();
            p->shell = new HomeShell(*p->service, p->window.get(), {});
            p->window->setRoot(p->shell);
            p->window->resize(1280, 800);
            p->window->show();
        }
        return p;
    }

    // Makes a and b friends through the service calls.
    static void befriend(Person &a, Person &b)
    {
        runTask(a.chat().sendFriendRequest(b.number(), QStringLiteral("hi")));
        const auto requests = runTask(b.chat().loadFriendRequests());
        for (const FriendRequestDto &r : requests) {
            if (r.fromWexaNo == a.number())
                runTask(b.chat().respondFriendRequest(r.id, true));
        }
    }

private:
    QString _baseUrl;
};

template <typename T> T *find(QWidget *root, const char *key)
{
    const QList<T *> found = root->findChildren<T *>(QString::fromLatin1(key));
    for (T *widget : found) {
        if (widget->isVisibleTo(root))
            return widget;
    }
    return found.isEmpty() ? nullptr : found.first();
}

// The text of the window's message bar (or toast), "" when none shows.
inline QString barText(QWidget *context)
{
    TransientMessage *bar = TransientMessage::of(context);
    return bar && bar->isVisible() ? bar->text() : QString();
}

// Presses a button of the next dialog with that key as soon as it shows.
inline void answerDialog(const char *dialogKey, const char *buttonKey, int timeoutMs = 15000)
{
    auto *timer = new QTimer();
    timer->setInterval(20);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog || !dialog->isVisible() || dialog->objectName() != QLatin1String(dialogKey))
                continue;
            if (auto *button =
                    dialog->findChild<QAbstractButton *>(QString::fromLatin1(buttonKey))) {
                timer->stop();
                timer->deleteLater();
                button->click();
                return;
            }
        }
        if (started->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Types text into the next prompt dialog and confirms it.
inline void answerPrompt(const QString &text, int timeoutMs = 15000)
{
    auto *timer = new QTimer();
    timer->setInterval(20);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog || !dialog->isVisible() || dialog->objectName() != u"prompt-dialog")
                continue;
            QWidget *field = dialog->findChild<QWidget *>(QStringLiteral("prompt-field"));
            if (auto *line = qobject_cast<QLineEdit *>(field))
                line->setText(text);
            else if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
                plain->setPlainText(text);
            timer->stop();
            timer->deleteLater();
            dialog->findChild<QAbstractButton *>(QStringLiteral("prompt-ok"))->click();
            return;
        }
        if (started->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// The visible top-level dialog with that key, or nullptr.
inline QDialog *openDialog(const char *key)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String(key))
            return dialog;
    }
    return nullptr;
}

// Fills the next dialog with that key as soon as it shows (line and text fields by key get the
// text; a button by key, such as a choice chip, is clicked) and presses its button.
inline void fillDialog(const char *dialogKey, QList<QPair<QString, QString>> fields,
                       const char *button)
{
    auto *timer = new QTimer();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QDialog *dialog = openDialog(dialogKey);
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        for (const auto &[key, text] : fields) {
            if (auto *line = dialog->findChild<QLineEdit *>(key))
                line->setText(text);
            else if (auto *plain = dialog->findChild<QPlainTextEdit *>(key))
                plain->setPlainText(text);
            else if (auto *choice = dialog->findChild<QAbstractButton *>(key))
                choice->click();
        }
        dialog->findChild<QAbstractButton *>(QString::fromLatin1(button))->click();
    });
    timer->start();
}

// A click at the top left of a widget (cards react to a release anywhere but on their buttons).
inline void press(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(10, 10));
}

} // namespace wexa::testing
