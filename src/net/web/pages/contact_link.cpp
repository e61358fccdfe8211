#include "net/web/pages/contact_link.h"

#include "game/files/json_file.h"
#include "util/strings.h"

namespace tirn::web {
namespace {

// The longest address a mail system delivers to, and a generous bound for a page address.
constexpr std::size_t kMaxEmailBytes = 254;
constexpr std::size_t kMaxURLBytes = 2048;

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool inSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Letters and digits, with inner hyphens, 1 to 63 bytes each, joined by single dots (an IPv4
// address is such a name too).
bool hostName(std::string_view host) {
  if (host.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = host.find('.', start);
    std::string_view label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!isAlnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The e-mail address a browser's e-mail field accepts.
bool emailAddress(std::string_view text) {
  if (text.size() > kMaxEmailBytes) return false;
  std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  for (char c : text.substr(0, at)) {
    if (!isAlnum(c) && !inSet(c, ".!#$%&'*+/=?^_`{|}~-")) return false;
  }
  return hostName(text.substr(at + 1));  // a second "@" is no host character
}

// The mailto: link of a valid e-mail address. The local part may hold characters that mean
// something in a mailto URI ("?" starts its headers, "%" an escape, "&" and "=" split them,
// "#" a fragment); those and the ones no URI may hold are percent-encoded.
std::string mailtoHref(std::string_view email) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t at = email.find('@');
  std::string href = "mailto:";
  for (char c : email.substr(0, at)) {
    if (isAlnum(c) || inSet(c, ".-_~!$'*+")) {
      href += c;
    } else {
      const auto u = static_cast<unsigned char>(c);
      href += '%';
      href += kHex[u >> 4];
      href += kHex[u & 0x0F];
    }
  }
  href += email.substr(at);
  return href;
}

// An absolute https URL whose host is a name, an IPv4 or a bracketed IPv6 address, with an
// optional port and nothing but URL characters (percent escapes included) after it.
bool httpsURL(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (text.size() > kMaxURLBytes || text.size() <= kScheme.size()) return false;
  if (!EqualsIgnoringCase(text.substr(0, kScheme.size()), kScheme)) return false;
  std::string_view rest = text.substr(kScheme.size());
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);

  // A "user:password@" part fails as a host name: a contact link that names another host
  // before its "@" only misleads.
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : authority.substr(1, close - 1)) {
      if (!isHex(c) && c != ':' && c != '.') return false;
    }
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
  } else {
    std::size_t colon = authority.find(':');
    if (!hostName(authority.substr(0, colon))) return false;
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return false;
    }
  }
  if (!port.empty()) {
    if (port.size() > 5) return false;
    unsigned n = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n == 0 || n > 65535) return false;
  }

  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '%') {
      if (i + 2 >= tail.size() || !isHex(tail[i + 1]) || !isHex(tail[i + 2])) return false;
      i += 2;
    } else if (!isAlnum(c) && !inSet(c, "-._~!$&'()*+,;=:@/?#")) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<ContactLink> ContactLinkFor(std::string_view address) {
  if (emailAddress(address)) return ContactLink{std::string(address), mailtoHref(address)};
  if (httpsURL(address)) return ContactLink{std::string(address), std::string(address)};
  return std::nullopt;
}

std::string contactJSON(std::string_view address) {
  std::optional<ContactLink> link = ContactLinkFor(address);
  if (!link) return R"({"enabled":false})";
  OrderedJSON body;
  body["enabled"] = true;
  body["address"] = link->address;
  body["href"] = link->href;
  return dumpJSON(body);
}

}  // namespace tirn::web
