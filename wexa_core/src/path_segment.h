#pragma once

#include <QString>

namespace wexa
{

// An id as one URL path segment. Server ids (letters, digits, "-", "_", ".", "~") pass
// unchanged; anything that could change the endpoint ("/", "?", "#", "%", spaces) is
// percent-encoded, and an empty id, "." or ".." is refused with a FormatError.
QString pathSegment(const QString &id);

// prefix + pathSegment(id) + suffix: "/v1/friends/" + id + "/remark".
QString idPath(const char *prefix, const QString &id, const char *suffix = "");

} // namespace wexa
