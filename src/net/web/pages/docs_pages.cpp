/*
 * Builds the documentation page from two Markdown guides. docsPage reads them from the built-in
 * assets and hands them to renderDocs, which converts each through markdownToHTML and sets the
 * results below the shared page head and site header. A guide that is absent or fails to convert
 * costs only its own section; the rest of the page is still made. The finished text lives in
 * statics, one for each value of the downloads flag.
 */
#include "net/web/pages/docs_pages.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "assets/asset_tree.h"
#include "net/web/pages/site_page.h"

namespace tirn::web {
namespace {

constexpr std::string_view kUnavailable = "<p>docs unavailable</p>\n";

// A readable column of about 68 characters with styles for what the guides contain.
constexpr std::string_view kDocStyle = R"(.doc{max-width:68ch;margin:2rem auto 4rem;padding:0 1.25rem;line-height:1.6}
.doc h1,.doc h2,.doc h3{line-height:1.25;margin:2rem 0 .75rem}
.doc h1{font-size:2rem}.doc h2{font-size:1.4rem}.doc h3{font-size:1.15rem}
.doc a{color:#d9a441}.doc a:hover{text-decoration:underline}
.doc code{font-family:ui-monospace,Menlo,Consolas,monospace;font-size:.92em;background:rgba(255,255,255,.08);padding:.1em .35em;border-radius:3px}
.doc pre{background:rgba(255,255,255,.06);padding:.8rem 1rem;border-radius:4px;overflow-x:auto}
.doc pre code{background:none;padding:0}
.doc hr{border:0;border-top:1px solid rgba(255,255,255,.18);margin:2.5rem 0}
.doc table{border-collapse:collapse;margin:1rem 0;width:100%}
.doc th,.doc td{border:1px solid rgba(255,255,255,.18);padding:.35rem .6rem;text-align:left;vertical-align:top}
.doc th{background:rgba(255,255,255,.06)}
.doc .brand{margin-top:3rem;text-align:center;letter-spacing:.2em;opacity:.6;font-size:.85rem}
)";

// cmark objects are released by the library's own functions; these deleters let the early returns
// in markdownToHTML free whatever was made so far.
struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

}  // namespace

std::optional<std::string> markdownToHTML(std::string_view markdown) {
  // Registration fills a process-wide table: once, before any parser looks in it.
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  if (!parser) return std::nullopt;
  // Extensions are attached before any text is fed, as they take part in the parsing. A missing
  // one fails the whole conversion rather than leaving, say, tables as plain text.
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    if (!ext || !cmark_parser_attach_syntax_extension(parser.get(), ext)) return std::nullopt;
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  // The finished tree belongs to the caller, but the extension list used for rendering stays with
  // the parser, so the parser has to outlive the render call.
  std::unique_ptr<cmark_node, NodeFree> doc(cmark_parser_finish(parser.get()));
  if (!doc) return std::nullopt;
  // Without CMARK_OPT_UNSAFE raw HTML and dangerous link targets are left out.
  char* html = cmark_render_html(doc.get(), CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser.get()));
  if (!html) return std::nullopt;
  std::string out(html);
  // The renderer hands over a malloc'd buffer, which is released only after its copy is in out.
  std::free(html);
  return out;
}

std::string renderDocs(const std::optional<std::string_view>& installGuide,
                       const std::optional<std::string_view>& playersGuide, bool downloads) {
  auto section = [](const std::optional<std::string_view>& md) {
    std::optional<std::string> html;
    // html stays empty both for an absent guide and for a failed conversion, so one test below
    // covers the two.
    if (md) html = markdownToHTML(*md);
    return html ? std::move(*html) : std::string(kUnavailable);
  };
  std::string page = pageHead("TIRN alpha -- Player's Guide", kDocStyle);
  page += "<body>\n";
  page += siteHeader("/docs", downloads);
  page += "\n<main class=doc>\n<section id=install>\n";
  page += section(installGuide);
  page += "</section>\n<hr>\n<section id=players-guide>\n";
  page += section(playersGuide);
  page += "</section>\n";
  page += "<p class=brand>";
  page += kBrandLine;
  page += "</p>\n</main>\n</body>\n</html>\n";
  return page;
}

const std::string& docsPage(bool downloads) {
  // A function-local static is initialised exactly once even under concurrent first calls.
  if (downloads) {
    // Only the variant asked for is rendered, and the returned reference stays valid because the
    // static is never changed afterwards.
    static const std::string withDownloads =
        renderDocs(assets::ReadFile(kInstallGuidePath), assets::ReadFile(kPlayersGuidePath), true);
    return withDownloads;
  }
  static const std::string page = renderDocs(assets::ReadFile(kInstallGuidePath), assets::ReadFile(kPlayersGuidePath), false);
  return page;
}

}  // namespace tirn::web
