#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace wexa::testing
{

// A NATS server for the cluster tests: a free loopback port, no persistence, stopped with
// this object. Debian's nats-server package provides the program (scripts/bootstrap).
class NatsProcess
{
public:
    NatsProcess();
    ~NatsProcess();
    NatsProcess(const NatsProcess &) = delete;
    NatsProcess &operator=(const NatsProcess &) = delete;

    // The installed nats-server, empty when there is none.
    static QString program();
    // What a test that needs the program says when it is absent.
    static const char *missingText();

    bool isRunning() const;
    // "nats://127.0.0.1:<port>"
    QString url() const;
    QString output() const;
    // Stops it: its clients lose their connection.
    void stop();
    // Starts it again on the same port.
    bool restart();
    // While it runs, else 0 (benchmarks read its CPU time).
    qint64 processId() const { return _process ? _process->processId() : 0; }

private:
    bool start();

    quint16 _port = 0;
    std::unique_ptr<QProcess> _process;
    mutable QString _output;
};

} // namespace wexa::testing
