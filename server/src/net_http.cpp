/*
 * Runs the server's network side on a single-threaded event loop: it listens on one or two ports,
 * serves HTTP requests and passes WebSocket upgrades on to the channel code. runNetwork sets up
 * the loop and blocks in it; an accept loop per port takes a ticket under the connection caps and
 * spawns one coroutine per connection. That coroutine reads a head, picks the upgrade, upload or
 * plain body path, awaits the router's answer, writes it, and repeats while keep-alive holds. The
 * counts and the answer state have no locks, so what touches them must run on the loop's thread.
 */
#include "net_beast.h"

#include "channel_hub.h"
#include "crypto.h"
#include "errors.h"
#include "net_server.h"
#include "router.h"
#include "worker_pool.h"

#include <boost/asio/signal_set.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <unordered_map>

namespace wexa::server
{

namespace
{

using namespace net;

// Covers reading a plain body and, separately, writing an answer that is not a file.
constexpr auto requestTimeout = std::chrono::seconds(30);
// Covers receiving an upload and sending a file, both of which may be large.
constexpr auto uploadTimeout = std::chrono::minutes(10);
constexpr std::size_t headerLimit = 16 * 1024;
// A refused body is read and dropped (never stored) so that the client can read the answer.
constexpr std::size_t lingerLimit = 128 * 1024 * 1024;

// Open connections, in total and per client address. Tickets may outlive the network (a
// channel closing during shutdown), so they share the counts.
class ConnectionCounts
{
public:
    // The caps are copied, while the counts sit behind a shared pointer that each ticket also
    // holds.
    explicit ConnectionCounts(const NetOptions &options)
        : _maxTotal(options.maxConnections), _maxPerAddress(options.maxConnectionsPerAddress),
          _counts(std::make_shared<Counts>())
    {
    }

    // A ticket while the caps allow one more connection from this address; its end frees it.
    std::shared_ptr<void> admit(const std::string &address)
    {
        // A total cap of 0 admits nobody, whereas a per-address cap of 0 or less switches that
        // check off. With a per-address cap of 2, an address that holds 2 tickets is refused its
        // third.
        if (_counts->total >= _maxTotal)
            return nullptr;
        const auto it = _counts->byAddress.find(address);
        const int mine = it == _counts->byAddress.end() ? 0 : it->second;
        if (_maxPerAddress > 0 && mine >= _maxPerAddress)
            return nullptr;
        ++_counts->byAddress[address];
        ++_counts->total;
        // The pointer only has to be non-null, since the caller tests the ticket for null; the
        // deleter ignores it and works on its own captured counts. Copies of a ticket share one
        // place, which is given back when the last copy goes. The counts are plain ints, so that
        // must happen on the I/O thread.
        return std::shared_ptr<void>(_counts.get(), [counts = _counts, address](void *) {
            --counts->total;
            const auto it = counts->byAddress.find(address);
            // An entry that falls to zero is erased, or the map would keep one for every address
            // ever seen.
            if (it != counts->byAddress.end() && --it->second == 0)
                counts->byAddress.erase(it);
        });
    }

private:
    struct Counts {
        int total = 0;
        std::unordered_map<std::string, int> byAddress;
    };
    int _maxTotal;
    int _maxPerAddress;
    std::shared_ptr<Counts> _counts;
};

// The references must outlive each connection; only the counts are owned here.
struct Shared {
    const NetOptions &options;
    Router &router;
    ChannelHub &hub;
    ConnectionCounts counts;
};

// The router's answer, waiting on the I/O thread for handlers that answer later.
asio::awaitable<HttpResponse> route(Router &router, HttpRequest &request)
{
    // The timer never expires by itself: it serves as a signal that the callback raises by
    // cancelling it. The state is shared with the callback, so an answer that comes after this
    // coroutine is gone still has somewhere to go. The callback has to run on the I/O thread.
    const auto executor = co_await asio::this_coro::executor;
    auto state = std::make_shared<std::pair<std::optional<HttpResponse>, asio::steady_timer>>(
        std::nullopt, asio::steady_timer(executor, asio::steady_timer::time_point::max()));
    router.handle(request, [state](HttpResponse response) {
        state->first = std::move(response);
        state->second.cancel();
    });
    // A handler that answered inside handle() has already cancelled the timer, when nothing was
    // waiting on it. Waiting now would never end, hence the check.
    if (!state->first) {
        boost::system::error_code ec;
        co_await state->second.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (!state->first)
        co_return envelope(code::internal, "internal error", nullptr);
    co_return std::move(*state->first);
}

// Copies what the router needs into strings of its own, because the parser behind req is moved
// from before the router runs. The body, upload fields and remote address are left to the caller.
// A target "/a?x=1" gives the path "/a" and hands "x=1" to parseQuery.
HttpRequest toRequest(const http::request_parser<http::empty_body>::value_type &req)
{
    HttpRequest out;
    out.method = std::string(sv(req.method_string()));
    const std::string_view target = sv(req.target());
    const auto q = target.find('?');
    out.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos)
        out.query = parseQuery(target.substr(q + 1));
    const std::string_view auth = sv(req[http::field::authorization]);
    // Just these two spellings of the scheme count, and at least one character must follow the
    // space; otherwise bearer stays empty.
    if (auth.size() > 7 && (auth.substr(0, 7) == "Bearer " || auth.substr(0, 7) == "bearer "))
        out.bearer = std::string(auth.substr(7));
    out.contentType = std::string(sv(req[http::field::content_type]));
    out.durationMs = std::string(sv(req["X-Duration-Ms"]));
    return out;
}

// Writes one answer; false when the connection must close afterwards.
asio::awaitable<bool> writeResponse(beast::tcp_stream &stream, const HttpResponse &answer,
                                    unsigned version, bool keepAlive)
{
    boost::system::error_code ec;
    stream.expires_after(requestTimeout);
    // A file path decides the kind of answer: the status is then ok, and the answer's own status
    // and body are not used.
    if (!answer.filePath.empty()) {
        http::response<http::file_body> res{http::status::ok, version};
        res.body().open(answer.filePath.c_str(), beast::file_mode::scan, ec);
        if (!ec) {
            res.set(http::field::content_type, answer.contentType);
            res.set(http::field::server, "wexa-server");
            for (const auto &[k, v] : answer.headers)
                res.set(k, v);
            res.keep_alive(keepAlive);
            res.prepare_payload();
            // Replaces the short deadline set above, which would cut off a long download.
            stream.expires_after(uploadTimeout);
            co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
            co_return !ec && keepAlive;
        }
        const auto missing = envelope(code::notFound, "not found", nullptr);
        co_return co_await writeResponse(stream, missing, version, keepAlive);
    }
    http::response<http::string_body> res{static_cast<http::status>(answer.status), version};
    res.set(http::field::content_type, answer.contentType);
    res.set(http::field::server, "wexa-server");
    // Set before the answer's own headers, so a handler can replace it by giving the same name.
    res.set(http::field::cache_control, "no-store");
    for (const auto &[k, v] : answer.headers)
        res.set(k, v);
    res.body() = answer.body;
    res.keep_alive(keepAlive);
    res.prepare_payload();
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec && keepAlive;
}

// Owns the socket and the ticket for as long as the connection lasts, so leaving by any path frees
// the place under the caps, unless a channel has taken the ticket over. Breaking out of the loop
// leads to the closing steps at the end; only the handover to a channel returns from inside it.
asio::awaitable<void> serveConnection(tcp::socket socket, std::shared_ptr<Shared> shared,
                                      bool restEnabled, std::shared_ptr<void> ticket,
                                      std::string address)
{
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    const auto &options = shared->options;
    for (bool first = true;; first = false) {
        // Each request gets a fresh parser, but the buffer is kept, as it may already hold the
        // start of the next request.
        http::request_parser<http::empty_body> head;
        head.header_limit(headerLimit);
        // Limits depend on the route; they are applied once the header is known.
        head.body_limit(std::numeric_limits<std::uint64_t>::max());
        // Skipped when bytes of the next request are already buffered: waiting for more could
        // stall a client that has sent everything.
        if (!first && buffer.size() == 0) {
            // Keep-alive: the next request may take a while to start.
            stream.expires_after(options.idleTimeout);
            const auto n = co_await stream.async_read_some(
                buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                break;
            // Makes the bytes visible to the header read below; without it the start of the
            // request would be lost.
            buffer.commit(n);
        }
        // Once it has started (or on a new connection, at once) the head must come quickly.
        stream.expires_after(options.headerTimeout);
        co_await http::async_read_header(stream, buffer, head,
                                         asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
        auto &req = head.get();
        // Version and keep-alive are copied out because req, target and path all refer into head,
        // which is released or moved from further down.
        const unsigned version = req.version();
        const bool keepAlive = req.keep_alive();
        const std::string_view target = sv(req.target());
        const auto path = target.substr(0, target.find('?'));

        // Tested before restEnabled, so channels can be opened on both ports.
        if (websocket::is_upgrade(req)) {
            if (path != "/ws") {
                co_await writeResponse(stream, envelope(code::notFound, "not found", nullptr),
                                       version, false);
                break;
            }
            // A missing header reads as empty and is refused; a list such as "im.v0, im.v1"
            // passes.
            if (!offersSubprotocol(sv(req[http::field::sec_websocket_protocol]))) {
                co_await writeResponse(
                    stream, envelope(code::badRequest, "subprotocol im.v1 required", nullptr),
                    version, false);
                break;
            }
            // The stream and the ticket now belong to the channel, so this must return: the
            // closing steps after the loop would work on a moved-from stream.
            startChannel(std::move(stream), head.release(), shared->hub, std::move(ticket));
            co_return;
        }
        if (!restEnabled) {
            co_await writeResponse(stream, envelope(code::notFound, "not found", nullptr), version,
                                   false);
            break;
        }

        HttpRequest request = toRequest(req);
        request.remoteAddress = address;
        std::optional<HttpResponse> early;
        std::optional<std::uint64_t> uploadLimit;
        // No upload limit means the request is not an upload and takes the plain body path. The
        // refusal is only stored here, since co_await is not allowed inside a catch block.
        try {
            uploadLimit = shared->options.uploadLimit(request);
            if (uploadLimit) {
                // Refuse before a single body byte is read.
                shared->router.authenticate(request);
                // With a limit of 1000, a declared 1000 passes and 1001 is refused. A chunked body
                // declares no length and is caught by body_limit while it is read.
                if (head.content_length() && *head.content_length() > *uploadLimit)
                    throw ApiError(code::tooLarge, "file too large");
            }
        } catch (const ApiError &e) {
            early = envelope(e.code, e.what(), nullptr);
        }
        if (early) {
            // Keep-alive is off because the unread body would otherwise be parsed as the next
            // request.
            co_await writeResponse(stream, *early, version, false);
            break;
        }

        if (uploadLimit) {
            // The new parser takes over the head already read and writes the body to a file as it
            // arrives, so its size does not count against memory.
            http::request_parser<http::file_body> body(std::move(head));
            body.body_limit(*uploadLimit);
            // The random part keeps uploads that run at the same time out of each other's files.
            const auto tmp = (std::filesystem::path(shared->options.uploadDir) /
                              ("upload-" + crypto::randomHex(12)))
                                 .string();
            body.get().body().open(tmp.c_str(), beast::file_mode::write, ec);
            if (ec) {
                std::cerr << "upload open failed: " << ec.message() << std::endl;
                co_await writeResponse(stream, envelope(code::internal, "storage error", nullptr),
                                       version, false);
                break;
            }
            stream.expires_after(uploadTimeout);
            co_await http::async_read(stream, buffer, body,
                                      asio::redirect_error(asio::use_awaitable, ec));
            // A body cut short, over the limit, or badly chunked is never stored.
            boost::system::error_code closeError;
            // Closed before the router sees the path, so that a write error showing up only at
            // close still counts as a failed upload. A read error takes precedence over it.
            body.get().body().file().close(closeError);
            if (!ec && (closeError || !body.is_done()))
                ec = closeError ? closeError : http::error::partial_message;
            std::error_code fsError;
            if (ec) {
                std::filesystem::remove(tmp, fsError);
                if (ec == http::error::body_limit)
                    co_await writeResponse(stream,
                                           envelope(code::tooLarge, "file too large", nullptr),
                                           version, false);
                else if (ec != http::error::end_of_stream && ec != asio::error::eof &&
                         ec != asio::error::connection_reset &&
                         ec != asio::error::operation_aborted)
                    co_await writeResponse(stream,
                                           envelope(code::badRequest, "malformed upload", nullptr),
                                           version, false);
                break;
            }
            request.uploadPath = tmp;
            // Taken from the file, as a chunked upload has no declared length.
            request.uploadSize = std::filesystem::file_size(tmp, fsError);
            // (No co_await inside ?: : GCC miscompiles the temporaries there.)
            HttpResponse answer = envelope(code::internal, "storage error", nullptr);
            // If the size cannot be read, the router is not called and the prepared storage error
            // goes out.
            if (!fsError)
                answer = co_await route(shared->router, request);
            std::filesystem::remove(tmp, fsError); // kept only when the handler moved it
            if (!co_await writeResponse(stream, answer, version, keepAlive))
                break;
            continue;
        }

        // Refuses a declared length before reading the body; body_limit below does the same for
        // chunked bodies.
        if (head.content_length() && *head.content_length() > shared->options.jsonBodyLimit) {
            co_await writeResponse(stream, envelope(code::tooLarge, "body too large", nullptr),
                                   version, false);
            break;
        }
        http::request_parser<http::string_body> body(std::move(head));
        body.body_limit(shared->options.jsonBodyLimit);
        stream.expires_after(requestTimeout);
        co_await http::async_read(stream, buffer, body,
                                  asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::body_limit) {
            co_await writeResponse(stream, envelope(code::tooLarge, "body too large", nullptr),
                                   version, false);
            break;
        }
        if (ec)
            break;
        request.body = std::move(body.get().body());
        const HttpResponse answer = co_await route(shared->router, request);
        if (!co_await writeResponse(stream, answer, version, keepAlive))
            break;
    }
    // ec is the last error of this coroutine's own calls, because writeResponse keeps its own. A
    // timeout may therefore also come from the idle wait or a plain body read.
    if (ec == beast::error::timeout) {
        // Too slow to send a head: no reason to wait any longer for it.
        stream.socket().close(ec);
        co_return;
    }
    // Lingering close: a client still sending a refused body gets to read the answer.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    // Set once, so ten seconds bound the whole drain and not each read.
    stream.expires_after(std::chrono::seconds(10));
    std::array<char, 64 * 1024> sink;
    // Ends at the client's close, the deadline or the byte limit, whichever comes first. With 64
    // KiB a read, reaching 128 MiB takes at least 2048 reads.
    for (std::size_t drained = 0; drained < lingerLimit;) {
        drained += co_await stream.async_read_some(asio::buffer(sink),
                                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
    }
    stream.socket().close(ec);
}

// Out of line: inlined into the accept loop, GCC's view of the coroutine frame's allocation
// and release goes wrong (a spurious -Wmismatched-new-delete).
[[gnu::noinline]] void spawnConnection(const asio::any_io_executor &executor, tcp::socket socket,
                                       std::shared_ptr<Shared> shared, bool restEnabled,
                                       std::shared_ptr<void> ticket, std::string address)
{
    asio::co_spawn(executor,
                   serveConnection(std::move(socket), std::move(shared), restEnabled,
                                   std::move(ticket), std::move(address)),
                   asio::detached);
}

// Runs until its accept is cancelled. It does not wait for the connections it spawns, so a slow
// client holds up no other.
asio::awaitable<void> acceptLoop(tcp::acceptor acceptor, std::shared_ptr<Shared> shared,
                                 bool restEnabled)
{
    auto backoff = std::chrono::milliseconds(0);
    asio::steady_timer pause(acceptor.get_executor());
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket =
            co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted)
            co_return;
        // The pause doubles from 10 ms on repeated failures: 10, 20, 40 and so on to 640, then
        // 1000 each time. One successful accept resets it.
        if (ec) {
            // Out of descriptors or memory: retrying at once would spin; wait for some to free.
            backoff = std::clamp(backoff * 2, std::chrono::milliseconds(10),
                                 std::chrono::milliseconds(1000));
            pause.expires_after(backoff);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        backoff = std::chrono::milliseconds(0);
        // Fails when the peer has already disconnected; the socket is then closed as it goes out
        // of scope.
        const auto remote = socket.remote_endpoint(ec);
        if (ec)
            continue;
        // The port is left out, so all connections from one host count together.
        auto address = remote.address().to_string();
        auto ticket = shared->counts.admit(address);
        if (!ticket) {
            // Over a cap: no answer, the descriptor is freed at once.
            socket.close(ec);
            continue;
        }
        socket.set_option(tcp::no_delay(true), ec);
        spawnConnection(acceptor.get_executor(), std::move(socket), shared, restEnabled,
                        std::move(ticket), std::move(address));
    }
}

// The calls without an error code throw, so a bad address or a port in use leaves runNetwork
// before the loop starts. The reuse option must be set before bind to have its effect.
tcp::acceptor bind(asio::io_context &io, const std::string &address, std::uint16_t port)
{
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    tcp::acceptor acceptor(io);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    return acceptor;
}

} // namespace

// Blocks the calling thread, which becomes the I/O thread, until SIGINT or SIGTERM. The arguments
// are held by reference and must outlive the call.
void runNetwork(const NetOptions &options, Router &router, ChannelHub &hub, WorkerPool &workers)
{
    asio::io_context io(1);
    auto shared = std::make_shared<Shared>(Shared{options, router, hub, ConnectionCounts(options)});
    // Lets worker threads hand tasks to the I/O thread; asio::post may be called from any thread.
    workers.setPoster([&io](WorkerPool::Task task) { asio::post(io, std::move(task)); });
    // Sends that arrive together are committed together, after the frames ready now.
    hub.setDefer([&io](std::function<void()> work) { asio::post(io, std::move(work)); });
    asio::co_spawn(io, acceptLoop(bind(io, options.bindAddress, options.port), shared, true),
                   asio::detached);
    // Port 0 means no second listener. The one opened here accepts upgrades only and answers other
    // requests with "not found".
    if (options.wsPort != 0)
        asio::co_spawn(io, acceptLoop(bind(io, options.bindAddress, options.wsPort), shared, false),
                       asio::detached);
    asio::steady_timer ticker(io);
    // Rearmed after onTick returns, so the interval runs from the end of one tick to the start of
    // the next: with 1000 ms and a tick taking 200 ms, ticks start 1200 ms apart.
    std::function<void()> tick = [&] {
        ticker.expires_after(options.tickInterval);
        ticker.async_wait([&](boost::system::error_code ec) {
            if (ec)
                return;
            options.onTick();
            tick();
        });
    };
    if (options.onTick)
        tick();
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // run() returns once the current handler is done; open connections are not waited for.
    signals.async_wait([&](boost::system::error_code, int) { io.stop(); });
    // Both ports are bound and listening by now, so clients can connect even before run() begins.
    if (options.onListening)
        options.onListening();
    io.run();
    workers.stop();
    // The hub outlives this call, but the function it was given refers to the local io.
    hub.setDefer(nullptr);
}

} // namespace wexa::server
