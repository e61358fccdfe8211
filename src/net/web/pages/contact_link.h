#pragma once
// The operator's contact address (-contact) for the landing page's footer: an e-mail
// address or an https address, checked once when the command line is read, and the
// "/contact" answer the page builds its link from.
#include <optional>
#include <string>
#include <string_view>

namespace tirn::web {

struct ContactLink {
  std::string address;  // as the operator gave it, shown to visitors as text
  std::string href;     // "mailto:..." for an e-mail address, the address itself for https
};

// The link of an address, or nothing when the text is neither an e-mail address (the form
// a browser's e-mail field accepts: local part "@" domain of dot-separated labels) nor an
// absolute https URL with a host name or IP address, no user name or password, and only the
// characters a URL may hold unescaped. Nothing for an empty text.
std::optional<ContactLink> ContactLinkFor(std::string_view address);

// The "/contact" answer: {"enabled":false} without an address, else
// {"enabled":true,"address":...,"href":...} ("<", ">" and "&" escaped as in every JSON
// text for browsers). An address ContactLinkFor refuses counts as none.
std::string contactJSON(std::string_view address);

}  // namespace tirn::web
