/*
 * Reads the environment afresh on each call; a variable holding only spaces counts as unset.
 */
#include "app_config.h"

#include <wexa/build_config.h>

namespace wexa
{

QString baseUrl()
{
    QString url = qEnvironmentVariable("WEXA_BASE_URL");
    if (url.trimmed().isEmpty())
        url = QStringLiteral(WEXA_DEFAULT_BASE_URL);
    url = url.trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

} // namespace wexa
