// The Player's Guide inside the terminal: Markdown flattened to ASCII lines, paged by 20.
#include <string_view>

#include "assets/asset_tree.h"
#include "term/ansi.h"
#include "term/screens.h"
#include "util/strings.h"

namespace tirn {
namespace {

// Turns the Markdown guide into plain ASCII lines and shows them 20 at a time. The guide is loaded
// once, then each line is cleaned of markup, folded to ASCII and wrapped to the width, and
// RenderHelp draws one page of the result. The wrapped lines are not kept between calls, so
// helpPageCount and RenderHelp describe the same pages only when given the same width.
constexpr Int kLinesPerPage = 20;
constexpr Int kDefaultWidth = 78;
constexpr std::string_view kGuidePath = "guides/players-guide.md";

// The search resumes where text was removed, so "****" disappears entirely. An empty what would
// match forever, so it must hold at least one character.
void eraseAll(std::string& s, std::string_view what) {
  std::size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) s.erase(pos, what.size());
}

// Decodes one UTF-8 sequence at s[i]; returns the code point (or 0xFFFD for a malformed one)
// and advances i past it.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
  // Needs i below s.size(). Every path moves i forward by at least one byte, which is what ends
  // the loop in asciiFold.
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
      // Stops at the byte that broke the sequence instead of skipping it, so that byte is decoded
      // on its own next and an ASCII letter there survives.
      i = j;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 80 94 goes 0x2, 0x80, 0x2014, the long dash.
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  i = j;
  return cp;
}

const char* foldOf(char32_t cp) {
  switch (cp) {
    case 0x2014: return "--";
    case 0x2013: return "-";
    case 0x2212: return "-";
    case 0x2026: return "...";
    case 0x00D7: return "x";
    case 0x2265: return ">=";
    case 0x2264: return "<=";
    case 0x2018:
    case 0x2019: return "'";
    case 0x201C:
    case 0x201D: return "\"";
    case 0x00B0: return "deg";
    case 0x2022: return "*";
    // Null tells asciiFold to drop the character, which is also what happens to the 0xFFFD of
    // malformed input.
    default: return nullptr;
  }
}

}  // namespace

std::string asciiFold(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = decodeUtf8(text, i);
    if (cp <= 126) {
      out.push_back(static_cast<char>(cp));
    } else if (const char* f = foldOf(cp)) {
      out += f;
    }
  }
  return out;
}

bool isPreformatted(const std::string& line) {
  const std::string_view t = TrimSpaces(line);
  return !t.empty() && t.front() == '|';
}

std::string cleanMarkdown(const std::string& line) {
  if (TrimSpaces(line) == "```") return "";
  std::string s = line;
  const std::size_t hashes = s.find_first_not_of('#');
  // An ordinary line gives 0 and "## Keys" gives 2, leaving "Keys". An empty line or one of hashes
  // alone gives npos and ends up empty.
  if (hashes != 0) {
    // A heading: keep its bare text.
    s = std::string(TrimSpaces(hashes == std::string::npos ? std::string_view{} : std::string_view(s).substr(hashes)));
  }
  eraseAll(s, "**");
  eraseAll(s, "`");
  return asciiFold(s);
}

const std::string& PlayersGuideText() {
  // Read on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::string text = [] {
    if (auto bytes = assets::ReadFile(kGuidePath)) return std::string(*bytes);
    return std::string("# Player's Guide\n\nThe guide is missing from this build.\n");
  }();
  return text;
}

std::vector<std::string> helpLinesOf(const std::string& markdown, Int width) {
  std::string_view text = markdown;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The <= lets an empty text still produce one empty line. After the last line, start becomes
  // size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view src = text.substr(start, end - start);
    if (!src.empty() && src.back() == '\r') src.remove_suffix(1);
    // Cleaning comes before wrapping because it changes the length: markers vanish and one dash
    // may become two characters.
    const std::string clean = cleanMarkdown(std::string(src));
    if (clean.empty()) {
      lines.emplace_back();
    } else if (isPreformatted(clean)) {
      lines.push_back(clean);  // table rows keep their columns, however wide
    } else {
      for (auto& l : wrapText(clean, width)) lines.push_back(std::move(l));
    }
    start = end + 1;
  }
  return lines;
}

std::string renderHelpPage(const std::vector<std::string>& lines, Int page) {
  const Int n = static_cast<Int>(lines.size());
  Int count = (n + kLinesPerPage - 1) / kLinesPerPage;
  if (count < 1) count = 1;
  if (page >= count) page = count - 1;
  if (page < 0) page = 0;
  std::string out;
  out.reserve(2400);
  out += ansi::kClearHome;
  out += "=== PLAYER'S GUIDE ===   (page " + std::to_string(page + 1) + "/" + std::to_string(count) + ")\n\n";
  // Writes 20 rows even when the page has fewer lines, so the key hints stay on the same row on
  // each page.
  for (Int i = page * kLinesPerPage; i < (page + 1) * kLinesPerPage; ++i) {
    if (i < n) out += lines[static_cast<std::size_t>(i)];
    out.push_back('\n');
  }
  out += "\n  [j/space] down   [k] up   [q/esc] close\n";
  return out;
}

std::vector<std::string> helpLines(Int width) { return helpLinesOf(PlayersGuideText(), width); }

Int helpPageCount(Int width) {
  const Int n = static_cast<Int>(helpLines(width).size());
  const Int count = (n + kLinesPerPage - 1) / kLinesPerPage;
  return count < 1 ? 1 : count;
}

std::string RenderHelp(Int page, Int width) {
  // Replaces a width below 1 before it reaches the wrapping.
  if (width < 1) width = kDefaultWidth;
  return renderHelpPage(helpLines(width), page);
}

}  // namespace tirn
