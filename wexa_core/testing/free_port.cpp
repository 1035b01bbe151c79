/*
 * Lets the system choose a port by listening on port 0, then releases it.
 */
#include "free_port.h"

#include <QHostAddress>
#include <QTcpServer>

namespace wexa::testing
{

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free loopback port");
    return probe.serverPort();
}

} // namespace wexa::testing
