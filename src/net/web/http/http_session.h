#pragma once
// One HTTP/1.1 connection: reads requests one after another (keep-alive), answers each
// through the router, and hands a WebSocket upgrade on "/ws" over to a WebSocket session.
// Limits: each request must arrive whole within the header time-out (counted from its
// first byte; for the first request, from the accept), an idle keep-alive connection is
// closed after the idle time-out, an answer the client takes slower than the least pace
// (1 KB/s over every 30 s by default) is cut off, and headers and bodies are capped in size;
// a request that breaks a size cap or does not parse is answered 4xx and its connection
// closed. An HTTP/1.1 request without a Host is answered 400, and one for a host name the
// server does not answer to 403 (see HostPolicy).
#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace tirn::web {

struct ServerContext;
class ConnectionSlot;

void StartHttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> ctx,
                      std::unique_ptr<ConnectionSlot> slot);

}  // namespace tirn::web
