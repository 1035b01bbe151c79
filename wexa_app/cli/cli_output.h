#pragma once

#include "json_read.h"

#include <QString>

namespace wexa::cli
{

// Where the client's results and errors go: lines for people, or JSON for scripts
// (one document per command, one object per line for streamed events).
class Output
{
public:
    explicit Output(bool json) : _json(json) {}

    bool json() const { return _json; }

    // A result: the JSON value in --json mode, the text otherwise.
    void result(const Json &value, const QString &text) const;
    // One line of a stream (watch).
    void event(const Json &value, const QString &text) const;
    // The one-line error on stderr.
    void error(const QString &message, int code = 0) const;
    // Progress notes for people on stderr; nothing in --json mode.
    void note(const QString &text) const;

private:
    bool _json;
};

} // namespace wexa::cli
