#pragma once
// A blocking game-socket client for the benchmarks that time keys against an in-process web
// server: opening the socket as the start page does, one timed key round trip, and the
// percentiles of the times.
#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tirn::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Socket = websocket::stream<tcp::socket>;

// Moves around a small square, so that most keys move (a bump into a wall still saves).
inline const char* const kSquareKeys[] = {R"({"type":"key","keys":"l"})", R"({"type":"key","keys":"j"})",
                                          R"({"type":"key","keys":"h"})", R"({"type":"key","keys":"k"})"};

// The value below which a share p (0..1) of the samples falls; 0 for no samples.
template <typename T>
T percentile(std::vector<T> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? T{} : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A game socket on the server at `at`, past the game list it sends first, writing text;
// from the loopback address `from` when given.
inline std::unique_ptr<Socket> openLobby(asio::io_context& io, const tcp::endpoint& at, const std::string& from = "") {
  auto ws = std::make_unique<Socket>(io);
  if (!from.empty()) {
    ws->next_layer().open(tcp::v4());
    ws->next_layer().bind(tcp::endpoint(asio::ip::make_address(from), 0));
  }
  ws->next_layer().connect(at);
  ws->next_layer().set_option(tcp::no_delay(true));
  std::string host = "127.0.0.1:" + std::to_string(at.port());
  ws->set_option(websocket::stream_base::decorator(
      [host](websocket::request_type& req) { req.set(beast::http::field::origin, "http://" + host); }));
  ws->handshake(host, "/ws");
  beast::flat_buffer buf;
  ws->read(buf);
  ws->text(true);
  return ws;
}

// Sends one message and reads the answer into `buf` (emptied first); the milliseconds taken.
inline double timedRoundTrip(Socket& ws, beast::flat_buffer& buf, const std::string& message) {
  buf.clear();
  auto start = std::chrono::steady_clock::now();
  ws.write(asio::buffer(message));
  ws.read(buf);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tirn::bench
