/*
 * Creates the manager on first use, owned by the application object, and again should that one be
 * gone.
 */
#include "update_network.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

namespace wexa
{

QNetworkAccessManager &updateNetwork()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

} // namespace wexa
