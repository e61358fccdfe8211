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
bool OriginAllowed(const OriginPolicy& policy, std::string_view origin, std::string_view host);

}  // namespace tirn::web
