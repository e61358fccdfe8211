/*
 * Builds the shared HTML fragments as strings and holds the two escapes for text placed in them. A
 * caller writes pageHead first, then opens the body, adds siteHeader and its own content, and
 * closes the document itself. pageHead escapes its title through htmlEscape, while links need
 * pathSegmentEscape applied by the caller.
 */
#include "net/web/pages/site_page.h"

namespace tirn::web {

std::string siteHeader(std::string_view current, bool downloads) {
  struct Link {
    std::string_view path;  // the page, for marking the current one
    std::string_view href;
    std::string_view label;
  };
  static constexpr Link kLinks[] = {
      {"/play", "/play", "Play"},
      {"/scoreboard", "/scoreboard", "Hall of Fame"},
      {"/docs", kGuideHref, "Guide"},
      {"/downloads", "/downloads", "Download"},
  };
  std::string out = R"(<header class="site-header"><a href="/" class="wordmark">TIRN</a><span class="brand-stage">)";
  out += kBrandStage;
  out += "</span><nav>";
  for (const Link& l : kLinks) {
    if (l.path == "/downloads" && !downloads) continue;  // the route is not there: no link to a 404
    out += R"(<a href=")";
    // The target can differ from the path used for marking: the guide link matches a current page
    // of "/docs" but leads to kGuideHref.
    out += l.href;
    out += '"';
    if (l.path == current) out += R"( aria-current="page")";
    out += '>';
    out += l.label;
    out += "</a>";
  }
  out += "</nav></header>";
  return out;
}

std::string pageHead(std::string_view title, std::string_view style) {
  std::string out =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<link rel=\"icon\" href=\"/logo.png\">\n<title>";
  out += htmlEscape(title);
  out += "</title>\n<link rel=\"stylesheet\" href=\"/landing.css\">\n<style>\n";
  // Unlike the title, the style is added as it stands, so it must be CSS that does not close the
  // style element.
  out += style;
  out += "</style>\n</head>\n";
  return out;
}

// Works in one pass over the input, so the "&" of a replacement is not escaped again: "<b>"
// becomes "&lt;b&gt;". Other bytes pass through unchanged, which keeps UTF-8 text whole.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string pathSegmentEscape(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    // Where char is signed, a byte such as 0xE9 would be negative and the shift below would index
    // before kHex. As unsigned it gives "%E9".
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace tirn::web
