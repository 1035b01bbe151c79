#include "net_beast.h"
#include "net_coalescing_stream.h"

#include "channel_connection.h"
#include "channel_hub.h"

#include <iostream>
#include <memory>

namespace wexa::server::net
{

bool offersSubprotocol(std::string_view header)
{
    while (!header.empty()) {
        const auto comma = header.find(',');
        auto token = header.substr(0, comma);
        while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
            token.remove_prefix(1);
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
            token.remove_suffix(1);
        if (token == subprotocol)
            return true;
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

namespace
{

// A reader that lets this much pile up (pushes from others) holds memory for everybody and is
// dropped.
constexpr std::size_t maxQueuedFrames = 65536;
constexpr std::size_t maxQueuedBytes = 16 * 1024 * 1024;
// A connection whose outgoing queue is this long is not read until the queue is half as long,
// so that its own answers cannot pile up; one that does not drain in time is dropped.
constexpr std::size_t pauseQueuedFrames = 2048;
constexpr std::size_t pauseQueuedBytes = 4 * 1024 * 1024;
constexpr auto drainTimeout = std::chrono::seconds(60);
constexpr auto authTimeout = std::chrono::seconds(15);

class ChannelSession : public ChannelConnection, public std::enable_shared_from_this<ChannelSession>
{
public:
    ChannelSession(beast::tcp_stream stream, ChannelHub &hub, std::shared_ptr<void> ticket)
        : _ws(std::move(stream)), _hub(hub), _authTimer(_ws.get_executor()),
          _ticket(std::move(ticket)), _readTimer(_ws.get_executor())
    {
    }

    void start(http::request<http::empty_body> request)
    {
        beast::get_lowest_layer(_ws).expires_never();
        _ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        _ws.set_option(websocket::stream_base::decorator([](websocket::response_type &res) {
            res.set(http::field::sec_websocket_protocol, bsv(subprotocol));
            res.set(http::field::server, "wexa-server");
        }));
        _ws.read_message_max(maxFrameBytes);
        _ws.binary(true);
        // The stream lives inside this session, and calls back only while it lives.
        _ws.next_layer().onSent([this] { sent(); });
        asio::co_spawn(_ws.get_executor(), run(shared_from_this(), std::move(request)),
                       asio::detached);
    }

    void sendFrame(Frame bytes) override
    {
        if (_closing || !_open)
            return;
        auto &out = _ws.next_layer();
        if (out.queuedFrames() >= maxQueuedFrames ||
            out.queuedBytes() + bytes->size() > maxQueuedBytes) {
            // A reader this slow would hold memory for everybody: drop it.
            abort();
            return;
        }
        // Framed straight into the connection's send buffer: one copy, no write operation
        // per frame. Beast's close frame queues behind it.
        out.writeFrame(*bytes);
    }

    void closeAfterFlush() override
    {
        if (_closing)
            return;
        _closing = true;
        _readTimer.cancel();
        closeNow();
    }

private:
    static asio::awaitable<void> run(std::shared_ptr<ChannelSession> self,
                                     http::request<http::empty_body> request)
    {
        boost::system::error_code ec;
        co_await self->_ws.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return;
        self->_open = true;
        self->_hub.onOpen(self);
        self->_authTimer.expires_after(authTimeout);
        self->_authTimer.async_wait([weak = std::weak_ptr(self)](boost::system::error_code e) {
            if (auto s = weak.lock(); s && !e && !s->authenticated)
                s->abort();
        });
        beast::flat_buffer buffer;
        for (;;) {
            co_await self->_ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                break;
            if (!self->_ws.got_binary()) {
                // The channel speaks binary envelopes only.
                self->closeAfterFlush();
                break;
            }
            const auto data = buffer.cdata();
            const auto pause = self->_hub.onFrame(
                self, std::string_view(static_cast<const char *>(data.data()), data.size()));
            buffer.consume(buffer.size());
            if (self->_closing)
                break;
            // Back-pressure: a sender past its frame budget, or one whose answers pile up, is
            // read later; TCP then slows it down.
            if (pause.count() > 0) {
                self->_readTimer.expires_after(pause);
                co_await self->_readTimer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            if (self->_closing)
                break;
            if (self->backlogged()) {
                self->_readTimer.expires_after(drainTimeout);
                self->_waitingForDrain = true;
                co_await self->_readTimer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                self->_waitingForDrain = false;
                if (!ec && !self->_closing) {
                    self->abort(); // it does not read what it asks for
                    break;
                }
            }
            if (self->_closing)
                break;
        }
        self->_authTimer.cancel();
        self->_open = false;
        self->_hub.onClose(self);
    }

    bool backlogged()
    {
        auto &out = _ws.next_layer();
        return out.queuedFrames() >= pauseQueuedFrames || out.queuedBytes() >= pauseQueuedBytes;
    }

    // A send left: a reader paused for its backlog goes on once half of it is gone.
    void sent()
    {
        auto &out = _ws.next_layer();
        if (out.failed()) {
            abort();
            return;
        }
        if (_waitingForDrain && out.queuedFrames() <= pauseQueuedFrames / 2 &&
            out.queuedBytes() <= pauseQueuedBytes / 2)
            _readTimer.cancel();
    }

    void closeNow()
    {
        if (_closeStarted)
            return;
        _closeStarted = true;
        _ws.async_close(websocket::close_code::normal,
                        [self = shared_from_this()](boost::system::error_code) {
                            beast::get_lowest_layer(self->_ws).close();
                        });
    }

    void abort()
    {
        _closing = true;
        _readTimer.cancel();
        boost::system::error_code ignored;
        beast::get_lowest_layer(_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(_ws).close();
    }

    websocket::stream<CoalescingStream> _ws;
    ChannelHub &_hub;
    asio::steady_timer _authTimer;
    std::shared_ptr<void> _ticket;
    asio::steady_timer _readTimer; // back-pressure pauses of the read loop
    bool _waitingForDrain = false;
    bool _open = false;
    bool _closing = false;
    bool _closeStarted = false;
};

} // namespace

void startChannel(beast::tcp_stream stream, http::request<http::empty_body> request,
                  ChannelHub &hub, std::shared_ptr<void> ticket)
{
    std::make_shared<ChannelSession>(std::move(stream), hub, std::move(ticket))
        ->start(std::move(request));
}

} // namespace wexa::server::net
