#pragma once

#include "json_bounded.h"

#include <QString>

#include <exception>
#include <string>

namespace wexa
{

// A failure of the update path; its message is what the user sees.
class UpdateException : public std::exception
{
public:
    explicit UpdateException(QString message)
        : message(std::move(message)), _text(this->message.toStdString())
    {
    }
    const char *what() const noexcept override { return _text.c_str(); }

    QString message;

private:
    std::string _text;
};

// The update service's manifest: the signed "payload" and the whole "data" document as
// received. The document text travels to the updater unchanged in key order and values, so
// that its signature still verifies there.
class UpdateManifest
{
public:
    // data must be an object whose "payload" is an object.
    explicit UpdateManifest(const Json &data);

    const Json &payload() const { return _payload; }
    const std::string &documentText() const { return _document; }

    // Required keys throw FormatError when missing or of another type.
    QString version() const;
    QString url() const;
    QString sha256() const; // lower case
    qint64 size() const;
    QString notesUrl() const;   // empty when missing
    QString minVersion() const; // "0.0.0" when missing

private:
    Json _payload;
    std::string _document;
};

} // namespace wexa
