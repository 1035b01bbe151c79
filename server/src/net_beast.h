#pragma once

// Boost.Beast stays in the two net_*.cpp files, which include this header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <string_view>

namespace wexa::server
{
class ChannelHub;
}

namespace wexa::server::net
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

inline constexpr std::string_view subprotocol = "im.v1";
inline constexpr std::size_t maxFrameBytes = 256 * 1024;

// Beast 1.74 speaks boost::string_view.
inline std::string_view sv(beast::string_view s)
{
    return {s.data(), s.size()};
}
inline beast::string_view bsv(std::string_view s)
{
    return {s.data(), s.size()};
}

// True when a Sec-WebSocket-Protocol header lists "im.v1".
bool offersSubprotocol(std::string_view header);

// Takes over an upgrade request: answers the handshake and serves the channel on it. The
// ticket (the connection's place under the connection caps) lives as long as the channel.
void startChannel(beast::tcp_stream stream, http::request<http::empty_body> request,
                  ChannelHub &hub, std::shared_ptr<void> ticket);

} // namespace wexa::server::net
