#pragma once

#include "json_read.h"

#include <QByteArray>
#include <QString>

namespace wexa
{

// "HTTP " + status: the message of answers that carry no readable envelope.
QString httpText(int status);

// The "data" object of a REST answer {"code", "msg", "data"}, read from its HTTP status and
// body. Throws ApiException for a refusal or a body that is not a JSON object, and
// FormatError for a malformed envelope or JSON beyond the reader's bounds.
Json readEnvelope(int status, const QByteArray &body);

// The "code" of a failed download's body; ApiException::kUnreadable when there is none.
int errorCodeOf(const QByteArray &body);

} // namespace wexa
