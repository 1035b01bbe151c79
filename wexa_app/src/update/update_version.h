#pragma once

#include "json_bounded.h"

#include <QString>

namespace wexa
{

class UpdateManifest;

// True when version is newer than the running app's version. The first three dot-separated
// parts are compared as integers; a part that is not a (signed) decimal integer counts as 0,
// a missing part as 0, and parts after the third are ignored.
bool versionNewer(const QString &version);
// The same rule against another current version.
bool versionNewerThan(const QString &version, const QString &current);

// An update is mandatory exactly when its minimum version is newer than the running one.
bool isUpdateMandatory(const UpdateManifest &manifest);

// True for an "update.push" payload that concerns this app: product "wexa" (or none),
// platform none, empty or "windows", and a version newer than the running one.
bool updatePushApplies(const Json &payload);

} // namespace wexa
