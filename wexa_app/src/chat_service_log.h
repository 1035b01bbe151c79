#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace wexa
{

Q_DECLARE_LOGGING_CATEGORY(lcChat)

// One diagnostic console line: the words, then the error's text ("push apply failed: ...").
void logFailure(const char *what, const std::exception &error);
void logFailure(const QString &what, const std::exception &error);

} // namespace wexa
