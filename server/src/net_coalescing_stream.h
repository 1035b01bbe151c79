#pragma once

// Included by net_channel.cpp after net_beast.h.
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wexa::server::net
{

// The layer under a channel's WebSocket stream that gathers small writes into one system call.
// A write is copied into a buffer and completes at once; the buffer goes out in one write on
// the next turn of the event loop, or, while the writer has corked the stream because more
// frames are queued, once it uncorks. Writes made while a send is on its way wait for the next
// one. A busy connection (acks and pushes of a whole batch) thus costs one send per burst
// instead of one per frame. Past `holdBytes` gathered, a write completes only when the socket
// took the bytes, so a peer that does not read still slows the writer down.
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

    // While corked, gathered bytes wait for uncork() (or for holdBytes) instead of the next turn.
    void cork() { _state->corked = true; }
    void uncork()
    {
        _state->corked = false;
        if (!_state->flushing && !_state->pending.empty())
            flush(_state);
    }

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
        std::string pending; // gathered, not yet handed to the socket
        std::string sending; // on its way
        bool flushing = false;
        bool flushPosted = false;
        bool corked = false;
        bool closed = false; // the stream is gone; the socket went with it
        beast::error_code error;
        std::vector<std::function<void(beast::error_code)>> held;    // writes past holdBytes
        std::vector<std::function<void(beast::error_code)>> drained; // wait for nothing left
    };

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
        const bool due = !_state->corked || _state->pending.size() >= holdBytes;
        if (due && !_state->flushing && !_state->flushPosted) {
            // After the completion above, so that the writes it leads to join this send.
            _state->flushPosted = true;
            asio::post(get_executor(), [state = _state] { flush(state); });
        }
    }

    static void flush(const std::shared_ptr<State> &state)
    {
        state->flushPosted = false;
        if (state->closed || state->flushing || state->pending.empty())
            return;
        state->flushing = true;
        state->sending.clear();
        std::swap(state->sending, state->pending);
        asio::async_write(state->next, asio::buffer(state->sending),
                          [state](beast::error_code ec, std::size_t) {
                              state->flushing = false;
                              if (ec && !state->error)
                                  state->error = ec;
                              if (!state->error && !state->closed && !state->pending.empty() &&
                                  (!state->corked || state->pending.size() >= holdBytes))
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
