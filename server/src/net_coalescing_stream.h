#pragma once

// Included by net_channel.cpp after net_beast.h.
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexa::server::net
{

// The layer under a channel's WebSocket stream that gathers small writes into one system call.
// The channel's own frames are framed here (writeFrame) straight into the buffer, without
// Beast's write operation; Beast writes only its control frames (pong, ping, close) through
// async_write_some, whole, between them. A write is copied into the buffer and completes at
// once; the buffer goes out in one write on the next turn of the event loop, and what is
// written while a send is on its way goes with the next one. A busy connection (acks and
// pushes of a whole batch) thus costs one send per burst instead of one per frame. Past
// `holdBytes` gathered, one of Beast's writes completes only when the socket took the bytes;
// the channel bounds its own frames by queuedBytes() and queuedFrames().
// Single-threaded: every call and completion runs on the stream's executor.
class CoalescingStream
{
public:
    using next_layer_type = beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;
    static constexpr std::size_t holdBytes = 256 * 1024;

    explicit CoalescingStream(next_layer_type stream)
        : _state(std::make_shared<State>(std::move(stream)))
    {
    }
    ~CoalescingStream() { _state->closed = true; }
    CoalescingStream(const CoalescingStream &) = delete;
    CoalescingStream &operator=(const CoalescingStream &) = delete;

    executor_type get_executor() { return _state->next.get_executor(); }
    next_layer_type &next_layer() { return _state->next; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers &buffers, Token &&token)
    {
        return _state->next.async_read_some(buffers, std::forward<Token>(token));
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers &buffers, Token &&token)
    {
        return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers &data) { write(std::move(handler), data); }, token,
            buffers);
    }

    // Appends one unfragmented, unmasked binary frame (a server's frame) holding payload.
    // Dropped once the connection failed.
    void writeFrame(std::string_view payload)
    {
        if (_state->error)
            return;
        unsigned char head[10];
        std::size_t headBytes = 2;
        head[0] = 0x82; // FIN, binary
        const std::uint64_t size = payload.size();
        if (size < 126) {
            head[1] = static_cast<unsigned char>(size);
        } else if (size <= 0xffff) {
            head[1] = 126;
            head[2] = static_cast<unsigned char>(size >> 8);
            head[3] = static_cast<unsigned char>(size);
            headBytes = 4;
        } else {
            head[1] = 127;
            for (int i = 0; i < 8; ++i)
                head[2 + i] = static_cast<unsigned char>(size >> (56 - 8 * i));
            headBytes = 10;
        }
        auto &pending = _state->pending;
        pending.append(reinterpret_cast<const char *>(head), headBytes);
        pending.append(payload);
        ++_state->pendingFrames;
        scheduleFlush();
    }

    // What writeFrame queued that has not left yet (gathered, or on its way).
    std::size_t queuedBytes() const
    {
        return _state->pending.size() + (_state->flushing ? _state->sending.size() : 0);
    }
    std::size_t queuedFrames() const { return _state->pendingFrames + _state->sendingFrames; }
    // A send failed: nothing written from now on leaves.
    bool failed() const { return bool(_state->error); }

    // Runs after every send that left (or failed), while the stream lives.
    void onSent(std::function<void()> then) { _state->sent = std::move(then); }

    // Runs `then` once everything written so far has left (or failed to); the close
    // handshake's teardown waits for the close frame this way.
    void whenFlushed(std::function<void(beast::error_code)> then)
    {
        if (_state->error || (!_state->flushing && _state->pending.empty()))
            asio::post(get_executor(), [then = std::move(then), ec = _state->error] { then(ec); });
        else
            _state->drained.push_back(std::move(then));
    }

private:
    struct State {
        explicit State(next_layer_type stream) : next(std::move(stream)) {}
        next_layer_type next;
        std::string pending;           // gathered, not yet handed to the socket
        std::string sending;           // on its way
        std::size_t pendingFrames = 0; // writeFrame's frames in pending, and in sending
        std::size_t sendingFrames = 0;
        bool flushing = false;
        bool flushPosted = false;
        bool closed = false; // the stream is gone; the socket went with it
        beast::error_code error;
        std::vector<std::function<void(beast::error_code)>> held;    // writes past holdBytes
        std::vector<std::function<void(beast::error_code)>> drained; // wait for nothing left
        std::function<void()> sent;
    };

    void scheduleFlush()
    {
        if (!_state->flushing && !_state->flushPosted) {
            _state->flushPosted = true;
            asio::post(get_executor(), [state = _state] { flush(state); });
        }
    }

    template <class Handler, class Buffers> void write(Handler handler, const Buffers &buffers)
    {
        const auto size = asio::buffer_size(buffers);
        auto complete = [executor = asio::get_associated_executor(handler, get_executor()),
                         h = std::make_shared<Handler>(std::move(handler)),
                         size](beast::error_code ec) {
            asio::post(executor, beast::bind_front_handler(std::move(*h), ec, ec ? 0 : size));
        };
        if (_state->error) {
            complete(_state->error);
            return;
        }
        const auto at = _state->pending.size();
        _state->pending.resize(at + size);
        asio::buffer_copy(asio::buffer(_state->pending.data() + at, size), buffers);
        if (_state->pending.size() >= holdBytes && _state->flushing)
            _state->held.push_back(std::move(complete));
        else
            complete({});
        // After the completion above, so that the writes it leads to join this send.
        scheduleFlush();
    }

    static void flush(const std::shared_ptr<State> &state)
    {
        state->flushPosted = false;
        if (state->closed || state->flushing || state->pending.empty())
            return;
        state->flushing = true;
        state->sending.clear();
        std::swap(state->sending, state->pending);
        state->sendingFrames = std::exchange(state->pendingFrames, 0);
        asio::async_write(state->next, asio::buffer(state->sending),
                          [state](beast::error_code ec, std::size_t) {
                              state->flushing = false;
                              state->sendingFrames = 0;
                              if (ec && !state->error)
                                  state->error = ec;
                              if (state->error) {
                                  state->pending.clear(); // never to leave
                                  state->pendingFrames = 0;
                              }
                              if (!state->error && !state->closed && !state->pending.empty())
                                  flush(state);
                              // Held writes go on once their bytes are on their way.
                              auto held = std::move(state->held);
                              state->held.clear();
                              for (auto &then : held)
                                  then(state->error);
                              if (state->error || !state->flushing) {
                                  auto drained = std::move(state->drained);
                                  state->drained.clear();
                                  for (auto &then : drained)
                                      then(state->error);
                              }
                              if (!state->closed && state->sent)
                                  state->sent();
                          });
    }

    std::shared_ptr<State> _state;
};

// The WebSocket close handshake tears the connection down only after the close frame left.
template <class TeardownHandler>
void async_teardown(beast::role_type role, CoalescingStream &stream, TeardownHandler &&handler)
{
    auto h =
        std::make_shared<std::decay_t<TeardownHandler>>(std::forward<TeardownHandler>(handler));
    stream.whenFlushed([&stream, role, h](beast::error_code ec) {
        if (ec) {
            (*h)(ec);
            return;
        }
        using beast::websocket::async_teardown;
        async_teardown(role, stream.next_layer(), std::move(*h));
    });
}

inline void teardown(beast::role_type role, CoalescingStream &stream, beast::error_code &ec)
{
    using beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

} // namespace wexa::server::net
