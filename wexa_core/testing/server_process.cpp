/*
 * Runs the server as a child process and finds out over HTTP whether it is usable. Both
 * constructors pick a port and call start(), which builds the command line, launches the program
 * and polls the ping endpoint until it answers, the process ends or time runs out. stop() and
 * kill() collect the remaining output before they drop the process, while port, data directory and
 * database name stay in the object, so restart() comes back with the same data.
 */
#include "server_process.h"

#include "free_port.h"
#include "postgres_server.h"
#include "run_task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace wexa::testing
{

ServerProcess::ServerProcess(QStringList extraArgs, int startTimeoutMs)
    : _extraArgs(std::move(extraArgs)), _timeoutMs(startTimeoutMs)
{
    // Another process may take the probed port before the server binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        _port = freePort();
        if (start())
            return;
        // Ends a child that started but never answered and keeps its output, so after five
        // failures isRunning() is false and output() covers every attempt.
        stop();
    }
}

// Only the path of the peer's directory is kept, so the object that owns the directory must
// outlive this one. A non-empty database name keeps start() from creating another.
ServerProcess::ServerProcess(const ServerProcess &peer, QStringList extraArgs, int startTimeoutMs)
    : _extraArgs(std::move(extraArgs)), _timeoutMs(startTimeoutMs), _sharedDir(peer.dataDir()),
      _database(peer._database)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        _port = freePort();
        if (start())
            return;
        stop();
    }
}

ServerProcess::~ServerProcess()
{
    stop();
}

QString ServerProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

QString ServerProcess::wsUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1/ws").arg(_port);
}

QString ServerProcess::dataDir() const
{
    return _sharedDir.isEmpty() ? _dir.path() : _sharedDir;
}

QStringList ServerProcess::storeArgs() const
{
    QStringList args{"--data-dir", dataDir()};
    if (!_database.isEmpty())
        args << "--database" << _database;
    return args;
}

qint64 ServerProcess::processId() const
{
    return _process ? _process->processId() : 0;
}

bool ServerProcess::isRunning() const
{
    return _process && _process->state() == QProcess::Running;
}

QString ServerProcess::program()
{
    return QStringLiteral(WEXA_SERVER_PATH);
}

bool ServerProcess::start()
{
    QStringList args{"--dev",     "--data-dir", dataDir(), "--port", QString::number(_port),
                     "--ws-port", "0"};
    if (auto *postgres = PostgresServer::forTests()) {
        // Created once: later attempts and restart() find the name set and reuse the same
        // database.
        if (_database.isEmpty())
            _database = postgres->newDatabase();
        if (_database.isEmpty()) {
            _output +=
                QStringLiteral("no PostgreSQL database for the server:\n") + postgres->output();
            return false;
        }
        args << "--database" << _database;
    }
    args << _extraArgs;
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::MergedChannels);
    _process->start(program(), args);
    if (!_process->waitForStarted(_timeoutMs)) {
        _output += QStringLiteral("cannot start %1\n").arg(program());
        return false;
    }
    return waitUntilReady();
}

bool ServerProcess::waitUntilReady()
{
    QNetworkAccessManager manager;
    bool ready = false;
    QNetworkReply *pending = nullptr;
    auto ask = [&] {
        QNetworkRequest request(QUrl(baseUrl() + "/v1/ping"));
        request.setTransferTimeout(2000);
        pending = manager.get(request);
        QObject::connect(pending, &QNetworkReply::finished, pending, [&ready, &pending] {
            const auto doc = QJsonDocument::fromJson(pending->readAll());
            // A missing or non-numeric code reads as -1, so an unrelated JSON answer does not
            // count as ready.
            ready = doc.isObject() && doc.object().value("code").toInt(-1) == 0;
            pending->deleteLater();
            pending = nullptr;
        });
    };
    waitUntil(
        [&] {
            // A child that has exited ends the wait at once instead of using up the timeout.
            if (ready || !isRunning())
                return true;
            if (!pending)
                ask();
            return false;
        },
        _timeoutMs);
    if (pending)
        pending->abort();
    // The process is checked again because another program holding the port could have answered
    // the ping.
    return ready && isRunning();
}

void ServerProcess::stop()
{
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(10000)) {
            _process->kill();
            _process->waitForFinished(5000);
        }
    }
    _output += QString::fromUtf8(_process->readAll());
    _process.reset();
}

void ServerProcess::kill()
{
    if (!_process)
        return;
    _process->kill();
    _process->waitForFinished(5000);
    _output += QString::fromUtf8(_process->readAll());
    _process.reset();
}

bool ServerProcess::restart()
{
    stop();
    return start();
}

QString ServerProcess::output() const
{
    // readAll() empties the process buffer, so the text is added to _output to be there on the
    // next call.
    if (_process)
        _output += QString::fromUtf8(_process->readAll());
    return _output;
}

} // namespace wexa::testing
