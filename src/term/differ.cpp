#include "term/differ.h"

namespace tirn {
namespace {

constexpr std::string_view kClearHome = "\x1b[2J\x1b[H";
constexpr std::string_view kEraseLine = "\x1b[K";
constexpr std::string_view kReset = "\x1b[0m";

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

// The cells of a line made only of printable ASCII and SGR colour sequences, so that cell i
// is column i. `attrs` holds the attributes in force where the line starts and is left with
// those in force where it ends (colours carry over line ends). Anything else (cursor
// controls, wide or multi-byte characters) returns false: the line is redrawn whole.
bool parseCells(std::string_view line, std::string& attrs, std::vector<DiffCell>& cells) {
  cells.clear();
  for (std::size_t i = 0; i < line.size();) {
    unsigned char b = static_cast<unsigned char>(line[i]);
    if (b == 0x1b) {
      if (i + 1 >= line.size() || line[i + 1] != '[') return false;
      std::size_t j = i + 2;
      while (j < line.size() && !(line[j] >= '@' && line[j] <= '~')) ++j;
      if (j >= line.size() || line[j] != 'm') return false;
      std::string_view seq = line.substr(i, j - i + 1);
      if (seq == kReset || seq == "\x1b[m") {
        attrs.clear();
      } else {
        attrs.append(seq);
      }
      i = j + 1;
      continue;
    }
    if (b < 0x20 || b >= 0x7f) return false;
    cells.push_back({i, attrs});
    ++i;
  }
  return true;
}

// Parses every line of a frame, carrying colours from line to line; after a line that
// cannot be parsed the state is unknown, so the lines below it cannot be parsed either.
void parseFrame(const std::vector<std::string>& lines, std::vector<std::vector<DiffCell>>& cells,
                std::vector<bool>& ok) {
  cells.resize(lines.size());
  ok.assign(lines.size(), false);
  std::string attrs;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (!parseCells(lines[j], attrs, cells[j])) return;
    ok[j] = true;
  }
}

bool sameCell(std::string_view a, const DiffCell& ca, std::string_view b, const DiffCell& cb) {
  return a[ca.at] == b[cb.at] && ca.attrs == cb.attrs;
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

// Brings the terminal's colour attributes to `attrs`, resetting only when something else is
// (or may be) in force.
void Differ::setAttrs(std::string& out, const std::string& attrs) {
  if (attrsKnown_ && attrs_ == attrs) return;
  if (!attrsKnown_ || !attrs_.empty()) out += kReset;
  out += attrs;
  attrs_ = attrs;
  attrsKnown_ = true;
}

// Bytes that redraw columns [from, to] of the new line.
void Differ::appendRun(std::string& out, int row, std::string_view line, const std::vector<DiffCell>& cells,
                       std::size_t from, std::size_t to) {
  out += cursorAt(row, left_ + static_cast<int>(from) + 1);
  setAttrs(out, cells[from].attrs);
  out.append(line.substr(cells[from].at, cells[to].at + 1 - cells[from].at));
  attrs_ = cells[to].attrs;
}

// Redraws what changed in one line. Only the columns that differ are sent, each run behind
// a cursor move; runs close together are joined when rewriting the unchanged cells between
// them is cheaper than another cursor move.
void Differ::appendLineChange(std::string& out, std::size_t j, const std::string& before, const std::string& after) {
  const int row = top_ + static_cast<int>(j) + 1;
  if (!oldOk_[j] || !newOk_[j]) {
    out += cursorAt(row, left_ + 1);
    out += kEraseLine;
    out += after;
    attrsKnown_ = false;
    return;
  }
  const std::vector<DiffCell>& was = oldCells_[j];
  const std::vector<DiffCell>& now = newCells_[j];
  const std::size_t n = now.size();
  const std::size_t common = std::min(was.size(), n);
  std::size_t first = 0;
  while (first < common && sameCell(before, was[first], after, now[first])) ++first;

  if (was.size() != n) {
    // Width changed: redraw from the first difference to the end and clear what is left,
    // in plain attributes so the cleared cells take no colour.
    if (first < n) {
      appendRun(out, row, after, now, first, n - 1);
    } else {
      out += cursorAt(row, left_ + static_cast<int>(first) + 1);
    }
    setAttrs(out, "");
    out += kEraseLine;
    return;
  }
  if (first == n) return;  // same look, different bytes

  std::size_t runStart = first;
  std::size_t runEnd = first;
  for (std::size_t i = first + 1; i <= n; ++i) {
    const bool differs = i < n && !sameCell(before, was[i], after, now[i]);
    if (i < n && !differs) continue;
    if (i < n) {
      // Joining costs the unchanged bytes between the runs; a new run costs its cursor move,
      // a reset and its colour state.
      const std::size_t gapBytes = now[i].at - now[runEnd].at - 1;
      const std::size_t newRunBytes = cursorAt(row, left_ + static_cast<int>(i) + 1).size() + kReset.size() +
                                      now[i].attrs.size();
      if (gapBytes <= newRunBytes) {
        runEnd = i;
        continue;
      }
    }
    appendRun(out, row, after, now, runStart, runEnd);
    runStart = runEnd = i;
  }
}

std::string Differ::Frame(std::string_view full) {
  if (full.starts_with(kClearHome)) full.remove_prefix(kClearHome.size());
  std::vector<std::string> lines = splitLines(full);
  std::string out;

  if (last_ && last_->size() == lines.size()) {
    parseFrame(*last_, oldCells_, oldOk_);
    parseFrame(lines, newCells_, newOk_);
    for (std::size_t j = 0; j < lines.size(); ++j) {
      // Equal bytes can still look different when the colours carried in from the line
      // above changed; the cell comparison in appendLineChange settles it.
      if (lines[j] == (*last_)[j] && !(oldOk_[j] && newOk_[j])) continue;
      appendLineChange(out, j, (*last_)[j], lines[j]);
    }
    if (attrsKnown_ && !attrs_.empty()) setAttrs(out, "");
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
  attrsKnown_ = false;  // whatever the frame's last line left in force
  last_ = std::move(lines);
  return out;
}

}  // namespace tirn
