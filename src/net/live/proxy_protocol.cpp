/*
 * Parses the PROXY header at the start of a connection and takes it off the socket.
 * ParseProxyHeader keeps no state: it picks version 1 or 2 by the first bytes and judges all the
 * bytes it is given afresh. ReadProxyHeader calls it with a growing prefix until the answer is
 * Done or Invalid. It peeks first and consumes afterwards, because only the parser can tell where
 * the header ends and the client's bytes begin.
 */
#include "net/live/proxy_protocol.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/live/client_address.h"

namespace tirn {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::string_view kV1Prefix = "PROXY ";
constexpr std::size_t kV1MaxLine = 107;  // "\r\n" included
// The length is given because the signature contains a NUL, at which a plain literal would be cut
// to 4 bytes.
constexpr std::string_view kV2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};
// The signature's 12 bytes, one for version and command, one for family and transport, and two for
// the length of the rest.
constexpr std::size_t kV2Fixed = 16;

ProxyHeader invalid(std::string why) {
  ProxyHeader h;
  h.status = ProxyHeader::Status::Invalid;
  h.error = std::move(why);
  return h;
}

ProxyHeader done(std::size_t length, std::optional<tcp::endpoint> source) {
  ProxyHeader h;
  h.status = ProxyHeader::Status::Done;
  h.length = length;
  h.source = source;
  return h;
}

// Decimal 0..65535 without a sign; version 1 forbids leading zeros, but a proxy that writes
// them still means the same port.
std::optional<unsigned short> parsePort(std::string_view s) {
  // Five digits at most keep n below 100000, so the sum cannot overflow; 70000 is caught by the
  // range check after the loop.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 65535) return std::nullopt;
  return static_cast<unsigned short>(n);
}

// The fields of a line, split at single spaces; an empty field (two spaces) is kept, and
// fails the checks that follow.
std::vector<std::string_view> splitSpaces(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t sp = line.find(' ');
    out.push_back(line.substr(0, sp));
    if (sp == std::string_view::npos) return out;
    line.remove_prefix(sp + 1);
  }
}

ProxyHeader parseV1(std::string_view bytes) {
  // The line feed must lie within the first 107 bytes, however many client bytes have already
  // arrived behind them.
  const std::size_t window = std::min(bytes.size(), kV1MaxLine);
  std::size_t lf = bytes.substr(0, window).find('\n');
  if (lf == std::string_view::npos) {
    if (window == kV1MaxLine) return invalid("PROXY line longer than 107 bytes");
    // A carriage return as the last byte may be half of a CR LF still arriving, so only one with a
    // byte after it is an error.
    std::size_t cr = bytes.find('\r');
    if (cr != std::string_view::npos && cr + 1 < bytes.size()) return invalid("PROXY line with a bare carriage return");
    return {};
  }
  if (lf == 0 || bytes[lf - 1] != '\r') return invalid("PROXY line not ended by CR LF");
  std::string_view line = bytes.substr(kV1Prefix.size(), lf - 1 - kV1Prefix.size());
  const std::size_t length = lf + 1;
  // Whatever follows UNKNOWN and a space is ignored, but "UNKNOWNX" is not accepted as this word.
  if (line.substr(0, 7) == "UNKNOWN" && (line.size() == 7 || line[7] == ' ')) return done(length, std::nullopt);
  std::vector<std::string_view> f = splitSpaces(line);
  if (f.size() != 5) return invalid("PROXY line without protocol, two addresses and two ports");
  const bool v4 = f[0] == "TCP4";
  if (!v4 && f[0] != "TCP6") return invalid("PROXY line of unknown protocol");
  // Each address in its family's plain form: no brackets, zones or mapped forms here.
  auto plain = [&](std::string_view s) -> std::optional<asio::ip::address> {
    if (s.empty() || s.front() == '[' || s.find('%') != std::string_view::npos) return std::nullopt;
    // TCP4 addresses must have no colon and TCP6 addresses must have one.
    if ((s.find(':') == std::string_view::npos) != v4) return std::nullopt;
    return ParseClientAddress(s);
  };
  std::optional<asio::ip::address> src = plain(f[1]);
  std::optional<asio::ip::address> dst = plain(f[2]);
  std::optional<unsigned short> sport = parsePort(f[3]);
  std::optional<unsigned short> dport = parsePort(f[4]);
  // The destination is checked for form only; the result carries just the source.
  if (!src || !dst) return invalid("PROXY line with a malformed address");
  if (!sport || !dport) return invalid("PROXY line with a malformed port");
  return done(length, tcp::endpoint(*src, *sport));
}

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

ProxyHeader parseV2(std::string_view bytes) {
  // The fields up to byte 15 are read below, so nothing can be judged before all 16 are there.
  if (bytes.size() < kV2Fixed) return {};
  // Unsigned bytes keep the shifts from extending a sign: 0x21 splits into version 2 and command
  // 1.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned version = b[12] >> 4, command = b[12] & 0x0F;
  const unsigned family = b[13] >> 4, transport = b[13] & 0x0F;
  const std::size_t length = kV2Fixed + be16(b + 14);
  // These checks come before the wait for the full length, so a bad header is refused once its
  // fixed part is in, without waiting for up to 65535 more bytes.
  if (version != 2) return invalid("PROXY v2 header of another version");
  if (command > 1) return invalid("PROXY v2 header with an unknown command");
  if (family > 3 || transport > 2) return invalid("PROXY v2 header with an unknown address family");
  if (length > kMaxProxyHeaderBytes) return invalid("PROXY v2 header too long");
  if (bytes.size() < length) return {};
  // LOCAL: the proxy's own connection (a health check); its addresses, if any, are not a client's.
  if (command == 0) return done(length, std::nullopt);
  const unsigned char* a = b + kV2Fixed;
  const std::size_t room = length - kV2Fixed;
  // The block is source and destination address (4 bytes each), then the two ports (2 each): 12
  // bytes, with the source port at offset 8. Extensions after it count in length and are otherwise
  // skipped.
  if (family == 1) {
    if (room < 12) return invalid("PROXY v2 header too short for IPv4 addresses");
    asio::ip::address_v4::bytes_type src;
    std::memcpy(src.data(), a, 4);
    return done(length, tcp::endpoint(asio::ip::address_v4(src), be16(a + 8)));
  }
  // Same layout with 16-byte addresses: 36 bytes, the source port at offset 32.
  if (family == 2) {
    if (room < 36) return invalid("PROXY v2 header too short for IPv6 addresses");
    asio::ip::address_v6::bytes_type src;
    std::memcpy(src.data(), a, 16);
    return done(length, tcp::endpoint(asio::ip::address_v6(src), be16(a + 32)));
  }
  return done(length, std::nullopt);  // unspecified or Unix-socket addresses: no client address
}

}  // namespace

ProxyHeader ParseProxyHeader(std::string_view bytes) {
  // Input shorter than the prefix is compared as far as it goes, so "PRO" or no bytes at all give
  // NeedMore, while a first wrong byte gives Invalid at once.
  const std::size_t v1 = std::min(bytes.size(), kV1Prefix.size());
  if (bytes.substr(0, v1) == kV1Prefix.substr(0, v1)) {
    return bytes.size() < kV1Prefix.size() ? ProxyHeader{} : parseV1(bytes);
  }
  const std::size_t v2 = std::min(bytes.size(), kV2Signature.size());
  if (bytes.substr(0, v2) == kV2Signature.substr(0, v2)) return parseV2(bytes);
  return invalid("no PROXY header");
}

asio::awaitable<ProxyHeader> ReadProxyHeader(tcp::socket& socket, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(socket.get_executor());
  // Set once, outside the loop, so the limit covers the whole header and a sender cannot extend it
  // by trickling bytes.
  timer.expires_after(limit);
  // The bytes taken off the socket so far, every one of them part of the header. The socket
  // is only peeked at beyond them, so that the client's first bytes after the header stay
  // on it for whoever reads the connection next.
  std::string taken;
  std::array<char, kMaxProxyHeaderBytes> peek;
  for (;;) {
    // Waits for whichever comes first, data or the deadline, and cancels the other; index 1 is the
    // timer. Errors arrive as values, not exceptions.
    auto ready = co_await (socket.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (ready.index() == 1) co_return invalid("no PROXY header in time");
    if (auto [ec] = std::get<0>(ready); ec) co_return invalid("connection failed: " + ec.message());
    // Asking only for the room left keeps the bytes seen within kMaxProxyHeaderBytes. That room is
    // never zero here, because a full `taken` ends the loop below; a zero-length read would look
    // like a closed connection.
    ssize_t n = ::recv(socket.native_handle(), peek.data(), peek.size() - taken.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n < 0) co_return invalid(std::string("connection failed: ") + std::strerror(errno));
    if (n == 0) co_return invalid("connection closed before a PROXY header");
    std::string seen = taken + std::string(peek.data(), static_cast<std::size_t>(n));
    ProxyHeader h = ParseProxyHeader(seen);
    if (h.status == ProxyHeader::Status::Invalid) co_return h;
    // Done: take exactly the rest of the header. NeedMore: all that was seen is header.
    const std::size_t take = h.status == ProxyHeader::Status::Done ? h.length - taken.size() : static_cast<std::size_t>(n);
    // Say 20 bytes are taken, the header has 46 and the peek showed 40: then 26 are read here and
    // the client's 14 stay on the socket.
    std::size_t got = 0;
    while (got < take) {
      ssize_t r = ::recv(socket.native_handle(), peek.data() + got, take - got, MSG_DONTWAIT);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) co_return invalid("connection failed while reading the PROXY header");
      got += static_cast<std::size_t>(r);
    }
    // An incomplete header is consumed as well. Left on the socket, its bytes would keep it
    // readable, and the wait would return at once, again and again, with nothing new.
    taken.append(peek.data(), take);
    if (h.status == ProxyHeader::Status::Done) co_return h;
    if (taken.size() >= kMaxProxyHeaderBytes) co_return invalid("PROXY header too long");
  }
}

}  // namespace tirn
