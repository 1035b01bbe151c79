/*
 * Runs nats-server as a child process on a loopback port and waits until it takes connections. The
 * port is chosen in the constructor and kept by restart(), so url() stays valid for clients that
 * reconnect. Text from the process gathers in _output, which lasts across restarts.
 */
#include "nats_process.h"

#include "free_port.h"
#include "run_task.h"

#include <QStandardPaths>
#include <QTcpSocket>

#include <csignal>
#include <sys/prctl.h>

namespace wexa::testing
{

namespace
{
// Makes a real connection to see whether the port is served; blocks for up to 200 ms.
bool accepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    return probe.waitForConnected(200);
}
} // namespace

QString NatsProcess::program()
{
    // Debian installs it in /usr/sbin, which a user's PATH may lack.
    auto found = QStandardPaths::findExecutable(QStringLiteral("nats-server"));
    // The call with a path list searches only those directories, so it serves as a second step
    // after PATH.
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("nats-server"),
                                               {QStringLiteral("/usr/sbin"),
                                                QStringLiteral("/usr/local/sbin"),
                                                QStringLiteral("/usr/local/bin")});
    return found;
}

const char *NatsProcess::missingText()
{
    return "nats-server is not installed (Debian package nats-server; scripts/bootstrap "
           "installs it): the cluster tests need it";
}

NatsProcess::NatsProcess()
{
    // Without the program the object stays stopped, which isRunning() reports.
    if (program().isEmpty())
        return;
    // Another process may take the probed port first: try a few.
    for (int attempt = 0; attempt < 5 && !isRunning(); ++attempt) {
        _port = freePort();
        start();
    }
}

NatsProcess::~NatsProcess()
{
    stop();
}

bool NatsProcess::start()
{
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::MergedChannels);
    // Ends with the test program, even one that crashed or was killed.
    _process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    _process->start(program(), {"-a", "127.0.0.1", "-p", QString::number(_port)});
    if (!_process->waitForStarted(10000))
        return false;
    // An early exit, for example because the port was taken, also ends the wait, so the
    // constructor can go on to its next port without waiting 10 s.
    waitUntil([this] { return !isRunning() || accepts(_port); }, 10000);
    if (!isRunning())
        _output += QString::fromUtf8(_process->readAll());
    return isRunning();
}

void NatsProcess::stop()
{
    if (!_process)
        return;
    _process->terminate();
    if (!_process->waitForFinished(5000)) {
        _process->kill();
        _process->waitForFinished(5000);
    }
    // Unread output would be lost with the process object, so it is taken before the reset.
    _output += QString::fromUtf8(_process->readAll());
    _process.reset();
}

bool NatsProcess::restart()
{
    stop();
    return start();
}

bool NatsProcess::isRunning() const
{
    return _process && _process->state() == QProcess::Running;
}

QString NatsProcess::url() const
{
    return QStringLiteral("nats://127.0.0.1:%1").arg(_port);
}

QString NatsProcess::output() const
{
    // readAll returns only what is new since the last read, so it is appended to the earlier text.
    if (_process)
        _output += QString::fromUtf8(_process->readAll());
    return _output;
}

} // namespace wexa::testing
