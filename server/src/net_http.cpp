#include "net_beast.h"

#include "crypto.h"
#include "errors.h"
#include "net_server.h"
#include "router.h"

#include <boost/asio/signal_set.hpp>

#include <array>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>

namespace wexa::server
{

namespace
{

using namespace net;

constexpr auto idleTimeout = std::chrono::seconds(60);
constexpr auto requestTimeout = std::chrono::seconds(30);
constexpr auto uploadTimeout = std::chrono::minutes(10);
constexpr std::size_t headerLimit = 16 * 1024;
// A refused body is read and dropped (never stored) so that the client can read the answer.
constexpr std::size_t lingerLimit = 128 * 1024 * 1024;

struct Shared {
    const NetOptions &options;
    Router &router;
    ChannelHub &hub;
};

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
    res.set(http::field::cache_control, "no-store");
    for (const auto &[k, v] : answer.headers)
        res.set(k, v);
    res.body() = answer.body;
    res.keep_alive(keepAlive);
    res.prepare_payload();
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec && keepAlive;
}

asio::awaitable<void> serveConnection(tcp::socket socket, std::shared_ptr<Shared> shared,
                                      bool restEnabled)
{
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    for (;;) {
        http::request_parser<http::empty_body> head;
        head.header_limit(headerLimit);
        // Limits depend on the route; they are applied once the header is known.
        head.body_limit(std::numeric_limits<std::uint64_t>::max());
        stream.expires_after(idleTimeout);
        co_await http::async_read_header(stream, buffer, head,
                                         asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
        auto &req = head.get();
        const unsigned version = req.version();
        const bool keepAlive = req.keep_alive();
        const std::string_view target = sv(req.target());
        const auto path = target.substr(0, target.find('?'));

        if (websocket::is_upgrade(req)) {
            if (path != "/ws") {
                co_await writeResponse(stream, envelope(code::notFound, "not found", nullptr),
                                       version, false);
                break;
            }
            if (!offersSubprotocol(sv(req[http::field::sec_websocket_protocol]))) {
                co_await writeResponse(
                    stream, envelope(code::badRequest, "subprotocol im.v1 required", nullptr),
                    version, false);
                break;
            }
            startChannel(std::move(stream), head.release(), shared->hub);
            co_return;
        }
        if (!restEnabled) {
            co_await writeResponse(stream, envelope(code::notFound, "not found", nullptr), version,
                                   false);
            break;
        }

        HttpRequest request = toRequest(req);
        std::optional<HttpResponse> early;
        std::optional<std::uint64_t> uploadLimit;
        try {
            uploadLimit = shared->options.uploadLimit(request);
            if (uploadLimit) {
                // Refuse before a single body byte is read.
                shared->router.authenticate(request);
                if (head.content_length() && *head.content_length() > *uploadLimit)
                    throw ApiError(code::tooLarge, "file too large");
            }
        } catch (const ApiError &e) {
            early = envelope(e.code, e.what(), nullptr);
        }
        if (early) {
            co_await writeResponse(stream, *early, version, false);
            break;
        }

        if (uploadLimit) {
            http::request_parser<http::file_body> body(std::move(head));
            body.body_limit(*uploadLimit);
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
            body.get().body().file().close(ec);
            std::error_code fsError;
            if (ec == http::error::body_limit) {
                std::filesystem::remove(tmp, fsError);
                co_await writeResponse(stream, envelope(code::tooLarge, "file too large", nullptr),
                                       version, false);
                break;
            }
            if (ec) {
                std::filesystem::remove(tmp, fsError);
                break;
            }
            request.uploadPath = tmp;
            request.uploadSize = std::filesystem::file_size(tmp, fsError);
            const auto answer = shared->router.handle(request);
            std::filesystem::remove(tmp, fsError); // kept only when the handler moved it
            if (!co_await writeResponse(stream, answer, version, keepAlive))
                break;
            continue;
        }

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
        const auto answer = shared->router.handle(request);
        if (!co_await writeResponse(stream, answer, version, keepAlive))
            break;
    }
    // Lingering close: a client still sending a refused body gets to read the answer.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.expires_after(std::chrono::seconds(10));
    std::array<char, 64 * 1024> sink;
    for (std::size_t drained = 0; drained < lingerLimit;) {
        drained += co_await stream.async_read_some(asio::buffer(sink),
                                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
    }
    stream.socket().close(ec);
}

asio::awaitable<void> acceptLoop(tcp::acceptor acceptor, std::shared_ptr<Shared> shared,
                                 bool restEnabled)
{
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket =
            co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted)
            co_return;
        if (ec)
            continue;
        socket.set_option(tcp::no_delay(true), ec);
        asio::co_spawn(acceptor.get_executor(),
                       serveConnection(std::move(socket), shared, restEnabled), asio::detached);
    }
}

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

void runNetwork(const NetOptions &options, Router &router, ChannelHub &hub)
{
    asio::io_context io(1);
    auto shared = std::make_shared<Shared>(Shared{options, router, hub});
    asio::co_spawn(io, acceptLoop(bind(io, options.bindAddress, options.port), shared, true),
                   asio::detached);
    if (options.wsPort != 0)
        asio::co_spawn(io, acceptLoop(bind(io, options.bindAddress, options.wsPort), shared, false),
                       asio::detached);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](boost::system::error_code, int) { io.stop(); });
    if (options.onListening)
        options.onListening();
    io.run();
}

} // namespace wexa::server
