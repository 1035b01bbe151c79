#pragma once

#include <QNetworkReply>
#include <QString>

namespace wexa
{

// The Chinese words for a failed transport, in place of Qt's English error string, so that
// a failure shown after "网络异常：" reads as the rest of the app does.
QString networkErrorText(QNetworkReply::NetworkError error);

} // namespace wexa
