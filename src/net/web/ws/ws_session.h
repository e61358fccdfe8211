#pragma once
// One WebSocket connection on "/ws", from the accepted upgrade to its close: the lobby
// (game list, "list", "join", "watch"), then either play or watch.
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <memory>

namespace tirn::web {

struct ServerContext;
class ConnectionSlot;

// Completes the handshake of `req` on the stream and runs the connection.
void StartWebSocket(boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::string_body> req,
                    std::shared_ptr<ServerContext> ctx, std::unique_ptr<ConnectionSlot> slot,
                    std::string clientAddress);

}  // namespace tirn::web
