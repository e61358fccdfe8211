#pragma once
// Which pages may open the play and watch socket. A browser sends the Origin of the page
// that opens a WebSocket; accepting any origin would let every other web site drive a
// visitor's game from the visitor's own browser. By default only pages of the server's own
// host and port may connect; the operator can name more origins, or "*" for any.
#include <string>
#include <string_view>
#include <vector>

namespace tirn::web {

struct OriginPolicy {
  // Extra origins, each "scheme://host[:port]" or just "host[:port]"; "*" allows any
  // origin that parses.
  std::vector<std::string> allowed;
};

// Splits the -origins text at commas, dropping blanks around and between the entries.
OriginPolicy ParseOriginList(std::string_view list);

// True when a handshake with this Origin header (empty: none was sent) and this Host
// header may proceed. A missing Origin, or one that is not "scheme://host[:port]", never may.
// The Host itself must have passed HostAllowed: a page's own origin is trusted only as far
// as its host name is.
bool OriginAllowed(const OriginPolicy& policy, std::string_view origin, std::string_view host);

// The host names the server answers to. A page on any site can have its own name resolve to
// this server's address (DNS rebinding): the browser then sends that name as the Host and
// as the Origin, and would let the page read the answers and open the game socket as if it
// were one of the server's own pages. Only the names the server is really reached by are
// answered.
struct HostPolicy {
  enum class Kind {
    Any,       // every name (a server on a public address, as reached by anything)
    Loopback,  // "localhost", names under ".localhost", 127.x.x.x and ::1
    Listed,    // the names of -hosts
  };
  Kind kind = Kind::Any;
  std::vector<std::string> names;  // Listed: lower case, without port or brackets
};

// From the -hosts text (comma-separated names or addresses, ports ignored); without names,
// Loopback for a server listening on a loopback address and Any for the others.
HostPolicy MakeHostPolicy(std::string_view hostsOption, bool listensOnLoopback);

// Whether a request with this Host header ("name[:port]", "[v6][:port]") may be answered.
// An empty one names no host: only Any answers it.
bool HostAllowed(const HostPolicy& policy, std::string_view host);

}  // namespace tirn::web
