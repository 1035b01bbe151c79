#pragma once

// What the benchmarks against a real wexa-server share: accounts registered through the
// server's development SMS codes, their sessions, quiet service options and timing helpers.
#include "chat_service.h"
#include "format.h"
#include "rest_client.h"
#include "run_task.h"

#include <time.h>

#include <algorithm>
#include <vector>

namespace wexa::bench
{

struct User {
    QString phone;
    AuthData auth;
};

inline User registerUser(const QString &baseUrl, const QString &phone)
{
    RestClient rest(baseUrl);
    const Json sent = testing::runTask(rest.sendRegisterCode(phone));
    const QString code = json::toQString(sent.at("dev_code").get<std::string>());
    DeviceInfo device{QStringLiteral("bench-") + phone, QStringLiteral("windows"),
                      QStringLiteral("bench")};
    return {phone, testing::runTask(rest.registerAccount(phone, QStringLiteral("bench-password"),
                                                         code, device))};
}

inline AuthSession sessionOf(const QString &baseUrl, const User &user)
{
    AuthSession s;
    s.baseUrl = baseUrl;
    s.accessToken = user.auth.access;
    s.refreshToken = user.auth.refresh;
    s.userId = user.auth.user.id;
    s.wexaNo = user.auth.user.wexaNo;
    s.account = user.auth.user.account;
    s.deviceId = QStringLiteral("bench-") + user.phone;
    s.platform = QStringLiteral("windows");
    return s;
}

inline ChatService::Options quietOptions(const QString &dir)
{
    ChatService::Options options;
    options.dataDir = dir;
    options.notifier = [](const QString &, const QString &) {};
    return options;
}

// A channel client's token provider for a fixed token.
inline QCoro::Task<QString> tokenTask(QString token)
{
    co_return token;
}

inline qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Quantile q (0..1) of the values, nearest rank; 0 for none.
inline double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1) + 0.5)];
}

} // namespace wexa::bench
