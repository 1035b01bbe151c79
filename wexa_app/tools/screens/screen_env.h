#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace wexa
{
class ChatService;
namespace db
{
class AppDatabase;
}
} // namespace wexa

namespace wexa::screens
{

// What a screen needs to be shown with believable content: the demo-seeded server, the demo
// account, stores and a signed-in chat service.
class ScreenEnv
{
public:
    ScreenEnv(QString baseUrl, QString demoPhone, QString demoPassword);
    ~ScreenEnv();

    QString baseUrl() const { return _baseUrl; }
    QString demoPhone() const { return _demoPhone; }
    QString demoPassword() const { return _demoPassword; }

    // A new empty store (no session, no stored account), kept until the run ends.
    db::AppDatabase &freshDatabase();
    // The demo account signed in once, channel ready; shared by every screen of the run.
    QCoro::Task<ChatService *> demoService();
    // Another demo person (same password), signed in once the same way.
    QCoro::Task<ChatService *> serviceOf(QString phone);

private:
    QString _baseUrl;
    QString _demoPhone;
    QString _demoPassword;
    std::vector<std::unique_ptr<QTemporaryDir>> _dirs;
    std::vector<std::unique_ptr<db::AppDatabase>> _databases;
    std::map<QString, std::unique_ptr<ChatService>> _services;
};

} // namespace wexa::screens
