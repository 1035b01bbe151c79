#pragma once

#include <QString>

#include <memory>

namespace wexa::testing
{

// A PostgreSQL server for the tests of one program: initdb into a temporary directory, the
// server on a free loopback port, trust authentication for loopback only. Started on first
// use, stopped at exit; it also dies with the test program (parent-death signal), so a crashed
// test leaves nothing running. As root it runs as the "postgres" user (PostgreSQL refuses
// root).
class PostgresServer
{
public:
    // The server of this program when WEXA_TEST_POSTGRES_BIN names PostgreSQL's programs
    // (the tests' PostgreSQL variant), else null.
    static PostgresServer *forTests();

    explicit PostgresServer(const QString &binDir);
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    bool isRunning() const { return _pid > 0 && _ready; }
    // A new empty database; its "postgresql://…" URL. Empty when the server is not running.
    QString newDatabase();
    QString urlOf(const QString &database) const;
    // Everything a database holds, as pg_dump writes it (tests that look for what must not be
    // stored in the clear).
    QByteArray dump(const QString &url) const;
    // Ends every connection to the database of url, as a restarted or failed-over server
    // does; how many were ended, -1 on failure.
    int dropConnections(const QString &url) const;
    // What initdb and the server wrote (for failure messages).
    QString output() const;

private:
    bool start(const QString &binDir);

    QString _dir;
    QString _bin;
    quint16 _port = 0;
    long _pid = 0;
    bool _ready = false;
    int _databases = 0;
};

} // namespace wexa::testing
