#pragma once
// The PROXY protocol header that HAProxy, nginx's stream module and other TCP proxies put
// in front of a connection's own bytes to say whose connection it is: version 1 is one text
// line ("PROXY TCP4 192.0.2.1 198.51.100.2 51234 2323\r\n"), version 2 a binary block that
// starts with a 12-byte signature. Only a peer in -trustproxy is asked for one.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tirn {

// The longest header taken: a version 1 line is at most 107 bytes; version 2 may carry
// extensions (TLVs) after the addresses, which are skipped, up to this size in all.
inline constexpr std::size_t kMaxProxyHeaderBytes = 4096;

struct ProxyHeader {
  enum class Status {
    NeedMore,  // the bytes so far begin a header that is not complete yet
    Invalid,   // not a header, or a malformed one
    Done,
  };
  Status status = Status::NeedMore;
  std::size_t length = 0;  // Done: the header's bytes; what follows is the client's own
  // Done: the client's address and port; none when the proxy speaks for itself (a health
  // check: version 1 "UNKNOWN", version 2 LOCAL or an address family other than TCP/UDP over IP).
  std::optional<boost::asio::ip::tcp::endpoint> source;
  std::string error;  // Invalid: what was wrong
};

// Reads a header from the start of `bytes`, which may hold less than a header (NeedMore)
// or more (the client's bytes after it, untouched).
ProxyHeader ParseProxyHeader(std::string_view bytes);

// Takes the header off the start of a connection, and not one byte more, within `limit`.
// A connection that ends, sends anything else or runs out of time gives Invalid.
boost::asio::awaitable<ProxyHeader> ReadProxyHeader(boost::asio::ip::tcp::socket& socket,
                                                    std::chrono::milliseconds limit);

}  // namespace tirn
