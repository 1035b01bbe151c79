#pragma once

// Shared set-up of the shell tests: one real wexa-server per test binary, a fresh store per
// app instance, users registered through the development SMS codes, and helpers that find
// controls by their keys.

#include "chat_service.h"
#include "json_read.h"
#include "rest_client.h"
#include "run_task.h"
#include "server_process.h"
#include "shell/home_shell.h"
#include "shell/login_page.h"
#include "shell/wexa_app.h"
#include "ui/navigator.h"

#include "app_database.h"
#include "chat_dao.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace wexa::testing
{

struct ShellUser {
    QString phone;
    QString password;
    AuthData auth;
};

inline QString newPhone()
{
    return QStringLiteral("139") +
           QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000000), 8, 10,
                                    QLatin1Char('0'));
}

inline QString devCode(const Json &answer)
{
    return QString::fromStdString(answer.at("dev_code").get<std::string>());
}

inline ShellUser registerUser(const QString &baseUrl, const QString &password = {})
{
    RestClient rest(baseUrl);
    ShellUser user;
    user.phone = newPhone();
    user.password = password.isEmpty() ? QStringLiteral("secret-%1").arg(user.phone) : password;
    const QString code = devCode(runTask(rest.sendRegisterCode(user.phone)));
    user.auth = runTask(
        rest.registerAccount(user.phone, user.password, code,
                             DeviceInfo{QStringLiteral("fixture-device-01"),
                                        QStringLiteral("windows"), QStringLiteral("test")}));
    return user;
}

// One installation: its own store and data directory, and the app window on it.
class ShellInstall
{
public:
    explicit ShellInstall(const QString &baseUrl) : _baseUrl(baseUrl) {}

    ShellConfig config() const
    {
        ShellConfig config;
        config.baseUrl = _baseUrl;
        config.databasePath = _dir.filePath(QStringLiteral("wexa.sqlite"));
        config.chatOptions.dataDir = _dir.path();
        config.chatOptions.notifier = [](const QString &, const QString &) {};
        config.chatOptions.wsTiming.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        };
        return config;
    }

    WexaApp &open(int width = 1280, int height = 800)
    {
        app = std::make_unique<WexaApp>(config());
        app->resize(width, height);
        app->show();
        return *app;
    }

    // Closes the window without signing out, like quitting the program.
    void close() { app.reset(); }

    // A store of this installation opened by itself (for checking or seeding meta values).
    std::unique_ptr<db::AppDatabase> store() const
    {
        return std::make_unique<db::AppDatabase>(_dir.filePath(QStringLiteral("wexa.sqlite")));
    }

    std::unique_ptr<WexaApp> app;

private:
    QString _baseUrl;
    QTemporaryDir _dir;
};

template <typename T> T *control(QWidget *root, const char *key)
{
    const QList<T *> found = root->findChildren<T *>(QString::fromLatin1(key));
    for (T *widget : found) {
        if (widget->isVisibleTo(root))
            return widget;
    }
    return found.isEmpty() ? nullptr : found.first();
}

inline LoginPage *loginPage(WexaApp &app)
{
    return qobject_cast<LoginPage *>(app.navigator()->root());
}

inline HomeShell *homeShell(WexaApp &app)
{
    return qobject_cast<HomeShell *>(app.navigator()->root());
}

inline QString errorText(WexaApp &app)
{
    auto *label = control<QLabel>(&app, "login-error");
    return label && label->isVisibleTo(&app) ? label->text() : QString();
}

} // namespace wexa::testing
