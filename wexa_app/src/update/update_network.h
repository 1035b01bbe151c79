#pragma once

class QNetworkAccessManager;

namespace wexa
{

// The one network access manager of the update path, living as long as the application, so
// that a reply is never destroyed with its manager while one of its signals is being handled.
QNetworkAccessManager &updateNetwork();

} // namespace wexa
