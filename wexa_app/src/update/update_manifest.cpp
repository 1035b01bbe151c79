/*
 * Keeps the payload for lookups and the whole document as text. The getters read the payload anew
 * on each call, so a missing or mistyped required key shows up when it is asked for, not at
 * construction.
 */
#include "update_manifest.h"

#include "json_read.h"

namespace wexa
{

UpdateManifest::UpdateManifest(const Json &data)
    : _payload(data.at("payload")), _document(data.dump())
{
}

QString UpdateManifest::version() const
{
    return json::requireString(_payload, "version");
}

QString UpdateManifest::url() const
{
    return json::requireString(_payload, "url");
}

QString UpdateManifest::sha256() const
{
    return json::requireString(_payload, "sha256").toLower();
}

qint64 UpdateManifest::size() const
{
    return json::requireInt(_payload, "size");
}

QString UpdateManifest::notesUrl() const
{
    return json::optString(_payload, "notes_url");
}

QString UpdateManifest::minVersion() const
{
    return json::optString(_payload, "min_version", QStringLiteral("0.0.0"));
}

} // namespace wexa
