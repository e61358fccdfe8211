#pragma once
// One HTTP/1.1 connection: reads requests one after another (keep-alive), answers each
// through the router, and hands a WebSocket upgrade on "/ws" over to a WebSocket session.
// Limits: each request must arrive whole within the header time-out (counted from its
// first byte; for the first request, from the accept), an idle keep-alive connection is
// closed after the idle time-out, and headers and bodies are capped in size; a request
// that breaks a size cap or does not parse is answered 4xx and its connection closed.
#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace tirn::web {

struct ServerContext;
class ConnectionSlot;

void StartHttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> ctx,
                      std::unique_ptr<ConnectionSlot> slot);

}  // namespace tirn::web
