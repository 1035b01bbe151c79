#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace wexa::testing
{

// A real wexa-server for integration tests: development mode (SMS codes come back as
// "dev_code", POST /v1/dev/clock shifts the server clock), a free loopback port that carries
// REST and the channel ("/ws" on the same port), and a temporary data directory that lives as
// long as this object, so that restart() finds the same accounts and messages. In the tests'
// PostgreSQL variant (PostgresServer::forTests()) the data is kept in a database of its own on
// the program's PostgreSQL server instead of the SQLite file.
//
//   ServerProcess server;          // starts and waits until GET /v1/ping answers
//   ASSERT_TRUE(server.isRunning()) << server.output().toStdString();
//   RestClient rest(server.baseUrl());
//
// Failing to start is reported by isRunning() and output(), never by an exception.
class ServerProcess
{
public:
    // extraArgs are appended to "--dev --data-dir <tmp> --port <free port> --ws-port 0".
    explicit ServerProcess(QStringList extraArgs = {}, int startTimeoutMs = 30000);
    // A second node of peer: its own port, the same data directory (token key, media) and,
    // in the PostgreSQL variant, the same database. Two nodes on one SQLite file are not a
    // supported setup; tests of several nodes run in the PostgreSQL variant only.
    ServerProcess(const ServerProcess &peer, QStringList extraArgs, int startTimeoutMs = 30000);
    ~ServerProcess(); // stops the server and removes the data directory (unless shared)

    // The wexa-server program of this build.
    static QString program();

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // "http://127.0.0.1:<port>", no trailing slash.
    QString baseUrl() const;
    // "ws://127.0.0.1:<port>/ws": the URL a client derives from baseUrl().
    QString wsUrl() const;
    quint16 port() const { return _port; }
    QString dataDir() const;
    // "postgresql://…" in the PostgreSQL variant, else empty (SQLite).
    QString database() const { return _database; }
    // The options that point a wexa-server command at this server's data.
    QStringList storeArgs() const;

    bool isRunning() const;
    // The server's process id while it runs, else 0 (benchmarks read its CPU time).
    qint64 processId() const;
    // SIGTERM and wait; the data directory stays.
    void stop();
    // SIGKILL and wait, like a crash; the data directory stays.
    void kill();
    // Starts again on the same port and data directory; true once it answers /v1/ping.
    bool restart();
    // Everything the server wrote to stdout and stderr so far (for failure messages).
    QString output() const;

private:
    bool start();
    bool waitUntilReady();

    QStringList _extraArgs;
    int _timeoutMs;
    quint16 _port = 0;
    QTemporaryDir _dir;
    QString _sharedDir; // the peer's, for a second node
    QString _database;
    std::unique_ptr<QProcess> _process;
    mutable QString _output;
};

} // namespace wexa::testing
