/*
 * Runs a throwaway PostgreSQL server for tests: a temporary directory, initdb, then the server
 * itself on a loopback port, on which newDatabase() creates separate databases. Programs are
 * started with fork and exec so that the child can change user and tie its life to the parent
 * first. The constructor performs the whole start and keeps the result in _ready. The destructor
 * goes by _pid and _dir instead, so it also cleans up after a start that failed half way.
 */
#include "postgres_server.h"

#include "free_port.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace wexa::testing
{

namespace
{
struct Account {
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// PostgreSQL refuses to run as root; the package's own user owns the files then.
Account unprivileged()
{
    Account out;
    if (::geteuid() != 0)
        return out;
    // The first account that exists is taken, so "nobody" serves only where there is no
    // "postgres".
    for (const char *name : {"postgres", "nobody"}) {
        if (const passwd *pw = ::getpwnam(name)) {
            out.switchUser = true;
            out.uid = pw->pw_uid;
            out.gid = pw->pw_gid;
            return out;
        }
    }
    return out;
}

// Starts a program as the account, its output appended to log; dies with this process.
pid_t spawn(const std::vector<std::string> &argv, const std::string &log, const Account &who)
{
    // Built before the fork, because allocating memory in the child would not be
    // async-signal-safe. The pointers borrow the strings in argv.
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // The parent leaves here with the child's id, or with -1 when fork failed.
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here on.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    // The order matters: after setuid the child may no longer change its groups. The switch also
    // comes before prctl, because changing the effective ids clears the death signal.
    if (who.switchUser &&
        (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0))
        ::_exit(126);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl; one that died earlier shows as
    // a changed parent id.
    if (::getppid() != parent)
        ::_exit(125);
    ::execv(args[0], args.data());
    ::_exit(127);
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and gives -1, so it is not mistaken for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Here made records the attempt, not its success, so the environment is looked at once per
// process.
struct Shared {
    std::unique_ptr<PostgresServer> server;
    bool made = false;
};
Shared &shared()
{
    // Created on first use and destroyed at normal program exit, which stops the server.
    static Shared instance;
    return instance;
}
} // namespace

PostgresServer *PostgresServer::forTests()
{
    auto &s = shared();
    if (!s.made) {
        s.made = true;
        const QString bin = qEnvironmentVariable("WEXA_TEST_POSTGRES_BIN");
        if (!bin.isEmpty())
            s.server = std::make_unique<PostgresServer>(bin);
    }
    // Null when the variable is unset or empty; a server whose start failed is still returned.
    return s.server.get();
}

PostgresServer::PostgresServer(const QString &binDir) : _bin(binDir)
{
    _ready = start(binDir);
}

bool PostgresServer::start(const QString &binDir)
{
    // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // real path.
    char pattern[] = "/tmp/wexa-pg-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    _dir = QString::fromLocal8Bit(pattern);
    const auto who = unprivileged();
    const std::string dir = _dir.toStdString();
    const std::string log = dir + "/log.txt";
    // mkdtemp makes the directory accessible to its owner only, so the account must own it before
    // initdb runs there.
    if (who.switchUser && ::chown(pattern, who.uid, who.gid) != 0)
        return false;
    const std::string bin = binDir.toStdString();
    if (waitFor(spawn({bin + "/initdb", "-D", dir + "/data", "-U", "wexa", "--auth=trust", "-E",
                       "UTF8", "--locale=C.UTF-8", "--no-sync"},
                      log, who)) != 0)
        return false;
    // Chosen after initdb has finished, which shortens the time in which another process could
    // take the port.
    _port = freePort();
    // Durability is not what the tests look at; without fsync the cases run several times
    // faster.
    _pid =
        spawn({bin + "/postgres", "-D", dir + "/data", "-k", dir, "-h", "127.0.0.1", "-p",
               std::to_string(_port), "-F", "-c", "max_connections=300", "-c",
               "shared_buffers=32MB", "-c", "synchronous_commit=off", "-c", "full_page_writes=off"},
              log, who);
    const std::string probe = "host=127.0.0.1 port=" + std::to_string(_port) +
                              " user=wexa dbname=postgres connect_timeout=2";
    // Up to 300 probes with 50 ms between them: 15 s of pauses plus the time of the probes.
    for (int i = 0; i < 300; ++i) {
        if (PQping(probe.c_str()) == PQPING_OK)
            return true;
        int status = 0;
        // Non-zero means that the child has ended and been reaped. Its id may be reused, so _pid
        // is cleared to keep the destructor from signalling it.
        if (::waitpid(static_cast<pid_t>(_pid), &status, WNOHANG) != 0) {
            _pid = 0;
            return false;
        }
        QThread::msleep(50);
    }
    return false;
}

PostgresServer::~PostgresServer()
{
    // The test also keeps 0 and -1 away from kill, where they address groups of processes rather
    // than one child.
    if (_pid > 0) {
        // Immediate shutdown: the data goes away with the directory anyway.
        ::kill(static_cast<pid_t>(_pid), SIGQUIT);
        // The server must be gone before its directory is removed, or it could still write there.
        waitFor(static_cast<pid_t>(_pid));
    }
    if (!_dir.isEmpty()) {
        std::error_code ignored;
        // The error_code overload reports failures through its argument, so they do not throw out
        // of the destructor.
        std::filesystem::remove_all(_dir.toStdString(), ignored);
    }
}

QString PostgresServer::urlOf(const QString &database) const
{
    return QStringLiteral("postgresql://wexa@127.0.0.1:%1/%2").arg(_port).arg(database);
}

QString PostgresServer::newDatabase()
{
    if (!isRunning())
        return {};
    // The counter moves on even when creation fails, so a name is not tried twice. CREATE DATABASE
    // takes no bind parameters; this prefix and number need no quoting in the text.
    const auto name = QStringLiteral("wexa_%1").arg(++_databases);
    PGconn *conn = PQconnectdb(urlOf("postgres").toUtf8().constData());
    bool made = false;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult *r = PQexec(conn, ("CREATE DATABASE " + name).toUtf8().constData());
        made = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    // Needed after a failed connection too, since libpq still allocates the object.
    PQfinish(conn);
    return made ? urlOf(name) : QString();
}

QByteArray PostgresServer::dump(const QString &url) const
{
    QProcess process;
    process.start(_bin + "/pg_dump", {"--data-only", url});
    if (!process.waitForFinished(30000))
        return {};
    return process.readAllStandardOutput();
}

int PostgresServer::dropConnections(const QString &url) const
{
    // Takes what follows the last slash: ".../wexa_2" gives "wexa_2". The URL must therefore end
    // with the database name.
    const auto database = url.section('/', -1);
    PGconn *conn = PQconnectdb(urlOf("postgres").toUtf8().constData());
    int ended = -1;
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray name = database.toUtf8();
        const char *params[] = {name.constData()};
        PGresult *r = PQexecParams(conn,
                                   "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                   "WHERE datname = $1 AND pid <> pg_backend_pid()",
                                   1, nullptr, params, nullptr, nullptr, 0);
        // The query yields one row per matching session, so the row count is the result; 0 means
        // no one was connected, -1 that the connection or query failed.
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            ended = PQntuples(r);
        PQclear(r);
    }
    PQfinish(conn);
    return ended;
}

QString PostgresServer::output() const
{
    QFile log(_dir + "/log.txt");
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("PostgreSQL: no log in %1\n").arg(_dir);
    return QString::fromUtf8(log.readAll());
}

} // namespace wexa::testing
