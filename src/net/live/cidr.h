#pragma once
// Lists of networks such as "127.0.0.0/8,::1/128", for options that name who may do
// something. An address given without a prefix length stands for itself alone. IPv4
// addresses seen through an IPv6 socket ("::ffff:127.0.0.1") match as IPv4.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirn {

struct Network {
  bool v4 = true;
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
  unsigned prefix = 32;                   // leading bits that must match
};

// The networks of a comma-separated list (spaces around items allowed); nothing, with the
// reason in `error`, when an item is not a network. An empty list is allowed and matches
// nobody.
std::optional<std::vector<Network>> ParseNetworks(std::string_view text, std::string& error);

// Whether the address (text, as a socket reports it) lies in one of the networks; an
// address that does not parse lies in none.
bool InNetworks(const std::vector<Network>& networks, std::string_view address);

}  // namespace tirn
