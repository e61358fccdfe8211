#pragma once
// Who a request behind reverse proxies comes from. Each proxy appends the address it took
// the request from to X-Forwarded-For ("client, proxy1, proxy2") or Forwarded
// ("for=client, for=proxy1"), so only the right-hand end of the list was written by
// proxies this server trusts: the client is the right-most address that is not one of
// them. Whatever lies to its left came from the client and may be forged.
#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "net/live/client_address.h"

namespace tirn::web {

// The canonical address of the client of a request that came from `peer`. A peer that is not
// trusted is the client itself, whatever the headers say. From a trusted peer the hops of
// X-Forwarded-For are read (every such header line, in order), or of Forwarded when there
// is no X-Forwarded-For; a hop that is not an address ("unknown", an obfuscated name,
// garbage) ends the walk at the trusted hop that wrote it, and without any hop the peer
// is the client (a proxy's own health check).
std::string ForwardedClient(const boost::asio::ip::address& peer, const TrustedProxies& trusted,
                            const std::vector<std::string_view>& xForwardedFor,
                            const std::vector<std::string_view>& forwarded);

}  // namespace tirn::web
