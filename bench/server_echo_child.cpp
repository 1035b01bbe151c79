// The baseline of the channel benchmark: a minimal Boost.Beast WebSocket server on one I/O
// thread that sends every binary frame back as it came, with nothing of the channel's logic.
// bench_server starts it and reads its CPU time per frame beside wexa-server's.
//
//   bench_server_echo_child PORT     prints "listening" once it accepts, runs until killed
#include <utility> // before Asio: its awaitable.hpp uses std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

asio::awaitable<void> echo(tcp::socket socket)
{
    websocket::stream<beast::tcp_stream> ws(std::move(socket));
    ws.set_option(websocket::stream_base::decorator([](websocket::response_type &res) {
        res.set(beast::http::field::sec_websocket_protocol, "im.v1");
    }));
    ws.binary(true);
    boost::system::error_code ec;
    co_await ws.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    beast::flat_buffer buffer;
    while (!ec) {
        co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
        co_await ws.async_write(buffer.cdata(), asio::redirect_error(asio::use_awaitable, ec));
        buffer.consume(buffer.size());
    }
}

asio::awaitable<void> listen(tcp::acceptor acceptor)
{
    for (;;) {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        socket.set_option(tcp::no_delay(true));
        asio::co_spawn(acceptor.get_executor(), echo(std::move(socket)), asio::detached);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    asio::io_context io(1);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                 static_cast<unsigned short>(std::atoi(argv[1])));
    tcp::acceptor acceptor(io, endpoint);
    asio::co_spawn(io, listen(std::move(acceptor)), asio::detached);
    std::printf("listening\n");
    std::fflush(stdout);
    io.run();
    return 0;
}
