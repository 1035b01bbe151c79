#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace wexa
{

// The user's words for a failure of the local store, or none when the failure is not the
// store's (network and server failures keep their own texts).
std::optional<QString> storeFailureText(const std::exception &error);

// The same for a message that the store could not take: it says that the message was not sent.
std::optional<QString> storeSendFailureText(const std::exception &error);

} // namespace wexa
