#pragma once
// Pieces shared by the pages the web server writes itself (the guide and the downloads
// list): the site header of every page, the common <head>, and the two escapes those pages
// need for text that comes from outside (file names).
#include <string>
#include <string_view>

#include "util/version.h"

namespace tirn::web {

// Where the site's Guide links lead: the player's guide on the documentation page (the page
// opens with the install notes, which a player rarely wants).
inline constexpr std::string_view kGuideHref = "/docs#players-guide";

// The site header: the wordmark, the stage and version (kBrandStage), and the links Play, Hall of Fame,
// Guide and, when the server offers downloads, Download. The link whose path equals
// `current` (for example "/docs") is marked aria-current="page"; any other value marks none.
std::string siteHeader(std::string_view current, bool downloads);

// "<!doctype html>" and the whole <head> element: UTF-8, the viewport, the site icon, the
// title (HTML-escaped here), the site style sheet and an inline <style> holding `style`.
std::string pageHead(std::string_view title, std::string_view style);

// Text made safe for HTML content and attribute values (& < > " ').
std::string htmlEscape(std::string_view text);

// One URL path segment: every byte but the unreserved ones (letters, digits, "-._~") is
// percent-encoded, so the result never contains "/", "?", "#", "&" or a quote.
std::string pathSegmentEscape(std::string_view segment);

}  // namespace tirn::web
