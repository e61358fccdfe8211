#pragma once
// Accepts connections for the web server and hands each to an HTTP session. At most
// `maxConnections` are open at once: at the cap, accepting pauses (new clients wait in the
// kernel's queue) and resumes as soon as one closes. Temporary accept failures (out of
// descriptors) are waited out. One remote address may hold at most `maxPerAddress` of them;
// a connection beyond that is answered 503 and closed at once.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "net/live/connection_gate.h"

namespace tirn::web {

struct ServerContext;

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // onFatal receives the error of an accept failure that ends serving.
  Listener(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor::native_handle_type fd,
           boost::asio::ip::tcp::endpoint::protocol_type protocol, std::shared_ptr<ServerContext> ctx,
           std::function<void(std::string)> onFatal);

  void Start();
  void Stop();
  // One connection has closed (called by ConnectionSlot).
  void Release();

 private:
  void accept();
  void onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  void refuse(boost::asio::ip::tcp::socket& socket, const std::string& host, const char* why);

  boost::asio::io_context& ioc_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::shared_ptr<ServerContext> ctx_;
  std::function<void(std::string)> onFatal_;
  std::shared_ptr<ConnectionGate> perAddress_;
  std::size_t open_ = 0;
  bool accepting_ = false;
  bool stopped_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace tirn::web
