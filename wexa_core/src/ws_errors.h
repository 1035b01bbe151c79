#pragma once

#include <QString>

#include <exception>
#include <string>

namespace wexa
{

// Base of the channel's own errors; what() is the error's text form.
class WsException : public std::exception
{
public:
    explicit WsException(QString text) : _text(text.toStdString()) {}
    QString toString() const { return QString::fromStdString(_text); }
    const char *what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// The server answered "auth.req" with "error".
class WsAuthException : public WsException
{
public:
    WsAuthException(int code, QString message)
        : WsException("WsAuthException(" + QString::number(code) + "): " + message), code(code),
          message(std::move(message))
    {
    }

    int code;
    QString message;
};

// The server sent "kick".
class WsKickException : public WsException
{
public:
    explicit WsKickException(QString reason)
        : WsException("WsKickException(" + reason + ")"), reason(std::move(reason))
    {
    }

    QString reason;
};

// A request could not be sent, or the end of the connection cut it off.
class WsDisconnectedException : public WsException
{
public:
    WsDisconnectedException() : WsException(QStringLiteral("WsDisconnectedException")) {}
};

// An acknowledged request got no answer in time: "msg.ack timeout" or "msg.recall timeout".
class WsTimeoutException : public WsException
{
public:
    explicit WsTimeoutException(QString message) : WsException(message), message(message) {}

    QString message;
};

// The WebSocket itself failed (refused, handshake, network); the text is Qt's.
class WsTransportException : public WsException
{
public:
    explicit WsTransportException(const QString &text) : WsException(text) {}
};

} // namespace wexa
