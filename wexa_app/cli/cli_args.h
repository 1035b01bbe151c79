#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace wexa::cli
{

// A command line that cannot be run; the text says why (one line).
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct CliArgs {
    bool json = false;
    std::optional<QString> dataDir;
    std::optional<QString> baseUrl;
    QString command;
    QStringList args;
    bool help = false;
};

// Parses the arguments after the program name. Options may come before or after the command;
// "--" ends the options. Checks the command's argument count; throws UsageError.
CliArgs parseArgs(const QStringList &arguments);

// The usage text printed for --help and after a usage error.
QString usageText();

} // namespace wexa::cli
