#include "term/differ.h"

namespace tirn {
namespace {

constexpr std::string_view kClearHome = "\x1b[2J\x1b[H";
constexpr std::string_view kEraseLine = "\x1b[K";

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < text.size()) lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

}  // namespace

std::string cursorAt(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

void Differ::SetMargins(int left, int top) {
  if (haveMargin_ && left == left_ && top == top_) return;
  left_ = left;
  top_ = top;
  haveMargin_ = true;
  last_.reset();
}

std::string Differ::Frame(std::string_view full) {
  if (full.starts_with(kClearHome)) full.remove_prefix(kClearHome.size());
  std::vector<std::string> lines = splitLines(full);
  std::string out;

  if (last_ && last_->size() == lines.size()) {
    for (std::size_t j = 0; j < lines.size(); ++j) {
      if (lines[j] == (*last_)[j]) continue;
      out += cursorAt(top_ + static_cast<int>(j) + 1, left_ + 1);
      out += kEraseLine;
      out += lines[j];
    }
    out += cursorAt(static_cast<int>(lines.size()) + top_ + 1, 1);
    last_ = std::move(lines);
    return out;
  }

  out.reserve(full.size() + lines.size() * static_cast<std::size_t>(left_ + 2) +
              static_cast<std::size_t>(top_) * 2 + kClearHome.size());
  out += kClearHome;
  for (int i = 0; i < top_; ++i) out += "\r\n";
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (j > 0) out += "\r\n";
    out.append(static_cast<std::size_t>(left_), ' ');
    out += lines[j];
  }
  last_ = std::move(lines);
  return out;
}

}  // namespace tirn
