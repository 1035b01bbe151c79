// The client side of the update end-to-end test: a program installed like the host program.
// It reads "fixture.txt" beside itself (version=…, behaviour=run|quit), appends
// "<version> started" to WEXA_FIXTURE_REPORT and, when the file "<report>.check" exists (it is
// consumed), asks the update service at WEXA_BASE_URL and hands a newer release to the
// updater exactly as the app does. Otherwise it runs for run_ms or quits at once.
#include "app_config.h"
#include "update/update_check.h"
#include "update/update_download.h"
#include "update/update_handoff.h"
#include "update/update_version.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <iostream>

using namespace wexa;

namespace
{

QMap<QString, QString> readFixture()
{
    QMap<QString, QString> config;
    QFile file(QDir(QCoreApplication::applicationDirPath()).filePath("fixture.txt"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const auto eq = line.indexOf('=');
            if (eq > 0)
                config[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
        }
    }
    return config;
}

QCoro::Task<int> run(QMap<QString, QString> config)
{
    const QString report = qEnvironmentVariable("WEXA_FIXTURE_REPORT");
    QFile out(report);
    if (out.open(QIODevice::Append))
        out.write((config["version"] + " started\n").toUtf8());
    out.close();
    if (config["behaviour"] == QLatin1String("quit"))
        co_return 0;
    if (QFile::remove(report + ".check")) {
        try {
            const auto manifest = co_await checkForUpdates(baseUrl());
            if (manifest && versionNewerThan(manifest->version(), config["version"])) {
                const QString installer = co_await downloadInstaller(*manifest, {});
                co_await applyUpdate(*manifest, installer); // ends the process
            }
        } catch (const std::exception &e) {
            std::cerr << "update failed: " << e.what() << std::endl;
            co_return 1;
        }
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(config.value("run_ms", "3000").toInt()));
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int code = 0;
    QTimer::singleShot(0, &app, [&] {
        [](int &code) -> QCoro::Task<void> {
            code = co_await run(readFixture());
            QCoreApplication::exit(code);
        }(code);
    });
    app.exec();
    return code;
}
