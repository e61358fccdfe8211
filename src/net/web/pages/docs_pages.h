#pragma once
// The "/docs" page: the two built-in guides (Install & Run, then the Player's Guide)
// rendered from Markdown into one HTML page, made on first use and kept for the life of the
// process.
#include <optional>
#include <string>
#include <string_view>

namespace tirn::web {

// Built-in paths of the two guides.
inline constexpr std::string_view kInstallGuidePath = "guides/install-guide.md";
inline constexpr std::string_view kPlayersGuidePath = "guides/players-guide.md";

// Markdown to HTML with the GitHub extensions (tables, strikethrough, autolinks, task
// lists). Raw HTML in the source is not passed through. Nothing when conversion fails.
std::optional<std::string> markdownToHTML(std::string_view markdown);

// The whole documentation page made from two guide texts; a guide given as nothing, or one
// that fails to convert, is replaced by a "docs unavailable" paragraph. Each guide is a
// section with an id ("install", "players-guide") for links into the page; the site header
// offers Download only when `downloads` is set.
std::string renderDocs(const std::optional<std::string_view>& installGuide,
                       const std::optional<std::string_view>& playersGuide, bool downloads);

// The documentation page of the built-in guides, for a server with or without downloads.
// Each of the two is rendered by its first call (concurrent first calls render it once) and
// the same string is returned ever after. Serve it as "text/html; charset=utf-8".
const std::string& docsPage(bool downloads);

}  // namespace tirn::web
