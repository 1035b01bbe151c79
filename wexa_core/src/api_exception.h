#pragma once

#include <QString>

#include <exception>
#include <string>

namespace wexa
{

// A failed server request: the server's numeric code and message.
// 50001 is the client's own code for an answer that is not a JSON object or carries no code.
class ApiException : public std::exception
{
public:
    static constexpr int kUnreadable = 50001;

    ApiException(int code, QString message)
        : code(code), message(std::move(message)),
          _text(("ApiException(" + QString::number(code) + "): " + this->message).toStdString())
    {
    }

    QString toString() const { return QString::fromStdString(_text); }
    const char *what() const noexcept override { return _text.c_str(); }

    int code;
    QString message;

private:
    std::string _text;
};

// The request got no complete HTTP answer: connection refused, name resolution, TLS, or the
// connection dropped before the whole body arrived.
class NetworkException : public std::exception
{
public:
    explicit NetworkException(QString text) : _text(text.toStdString()) {}
    QString toString() const { return QString::fromStdString(_text); }
    const char *what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

} // namespace wexa
