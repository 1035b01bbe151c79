#pragma once

#include "json_read.h"

#include <QString>
#include <QStringList>

namespace wexa::cli
{

// Where the client's results and errors go: lines for people, or JSON for scripts
// (one document per command, one object per line for streamed events).
//
// Names and messages come from other people, so nothing printed may steer the terminal:
// every line is passed through terminalLine, and JSON through terminalJson.
class Output
{
public:
    explicit Output(bool json) : _json(json) {}

    bool json() const { return _json; }

    // A result: the JSON value in --json mode, the text (one line) otherwise.
    void result(const Json &value, const QString &text) const;
    // A result listed line by line; `empty` is printed when there are no lines.
    void result(const Json &value, const QStringList &lines, const QString &empty) const;
    // One line of a stream (watch).
    void event(const Json &value, const QString &text) const;
    // The one-line error on stderr.
    void error(const QString &message, int code = 0) const;
    // Progress notes for people on stderr; nothing in --json mode.
    void note(const QString &text) const;

private:
    bool _json;
};

// The text as one line that cannot steer a terminal: C0 and C1 controls (line breaks
// included) and DEL become "\x1b"-style escapes, bidirectional overrides, isolates and marks
// "\u202e"-style escapes. Everything else is kept.
QString terminalLine(const QString &text);

// Compact JSON of a value whose strings keep C1 controls and bidirectional overrides only as
// \u escapes (the same JSON value); C0 controls are escaped by JSON itself.
QString terminalJson(const Json &value);

} // namespace wexa::cli
