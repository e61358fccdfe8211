#include "term/differ.h"

namespace tirn {
namespace {

constexpr std::string_view kClearHome = "\x1b[2J\x1b[H";
constexpr std::string_view kEraseLine = "\x1b[K";
constexpr std::string_view kReset = "\x1b[0m";
// A game shows a few dozen colour combinations; a table past this size is started afresh
// (and the next frame sent whole) so that odd frames cannot make it grow without bound.
constexpr std::size_t kMaxAttrs = 4096;

void appendCursor(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

std::size_t cursorSize(int row, int col) {
  return 4 + std::to_string(row).size() + std::to_string(col).size();
}

}  // namespace

std::string cursorAt(int row, int col) {
  std::string s;
  appendCursor(s, row, col);
  return s;
}

void Differ::SetMargins(int left, int top) {
  if (haveMargin_ && left == left_ && top == top_) return;
  left_ = left;
  top_ = top;
  haveMargin_ = true;
  haveLast_ = false;
}

std::uint32_t Differ::attrID(const std::string& attrs) {
  auto it = attrIDs_.find(attrs);
  if (it != attrIDs_.end()) return it->second;
  auto id = static_cast<std::uint32_t>(attrTable_.size());
  attrTable_.push_back(attrs);
  attrIDs_.emplace(attrs, id);
  return id;
}

// The cells of a line made only of printable ASCII and SGR colour sequences, so that cell i
// is column i. `attrs` (and its id) hold the attributes in force where the line starts and
// are left with those in force where it ends (colours carry over line ends). Anything else
// (cursor controls, wide or multi-byte characters) returns false: the line is redrawn whole.
bool Differ::readCells(std::string_view line, std::string& attrs, std::uint32_t& id, std::vector<Cell>& cells) {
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
      id = attrID(attrs);
      i = j + 1;
      continue;
    }
    if (b < 0x20 || b >= 0x7f) return false;
    cells.push_back({static_cast<std::uint32_t>(i), id});
    ++i;
  }
  return true;
}

// Reads a frame into lines and cells, carrying colours from line to line; after a line that
// cannot be read the colour state is unknown, so the lines below it are not read either.
void Differ::read(std::string_view full, Grid& g) {
  g.text.assign(full);
  std::size_t n = 0;
  for (std::size_t start = 0; start < g.text.size();) {
    std::size_t nl = g.text.find('\n', start);
    std::size_t end = nl == std::string::npos ? g.text.size() : nl;
    if (g.lines.size() <= n) g.lines.emplace_back();
    g.lines[n].begin = start;
    g.lines[n].size = end - start;
    ++n;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  g.lines.resize(n);
  std::string attrs;
  std::uint32_t id = 0;
  bool known = true;
  for (std::size_t j = 0; j < n; ++j) {
    Grid::Line& l = g.lines[j];
    l.startAttrs = id;
    l.ok = known && readCells(g.line(j), attrs, id, l.cells);
    known = l.ok;
  }
}

// Brings the terminal's colour attributes to `attrs`, resetting only when something else is
// (or may be) in force.
void Differ::setAttrs(std::string& out, std::uint32_t attrs) {
  if (attrsKnown_ && attrs_ == attrs) return;
  if (!attrsKnown_ || attrs_ != 0) out += kReset;
  out += attrTable_[attrs];
  attrs_ = attrs;
  attrsKnown_ = true;
}

// Bytes that redraw columns [from, to] of the new line.
void Differ::appendRun(std::string& out, int row, std::string_view line, const std::vector<Cell>& cells,
                       std::size_t from, std::size_t to) {
  appendCursor(out, row, left_ + static_cast<int>(from) + 1);
  setAttrs(out, cells[from].attrs);
  out.append(line.substr(cells[from].at, cells[to].at + 1 - cells[from].at));
  attrs_ = cells[to].attrs;
}

// Redraws what changed in line j. Only the columns that differ are sent, each run behind a
// cursor move; runs close together are joined when rewriting the unchanged cells between
// them is cheaper than another cursor move.
void Differ::appendLineChange(std::string& out, std::size_t j) {
  const int row = top_ + static_cast<int>(j) + 1;
  const Grid::Line& before = last_.lines[j];
  const Grid::Line& after = next_.lines[j];
  const std::string_view was = last_.line(j);
  const std::string_view now = next_.line(j);
  if (!before.ok || !after.ok) {
    appendCursor(out, row, left_ + 1);
    out += kEraseLine;
    out += now;
    attrsKnown_ = false;
    return;
  }
  const std::vector<Cell>& a = before.cells;
  const std::vector<Cell>& b = after.cells;
  auto same = [&](std::size_t i) { return was[a[i].at] == now[b[i].at] && a[i].attrs == b[i].attrs; };
  const std::size_t n = b.size();
  const std::size_t common = std::min(a.size(), n);
  std::size_t first = 0;
  while (first < common && same(first)) ++first;

  if (a.size() != n) {
    // Width changed: redraw from the first difference to the end and clear what is left,
    // in plain attributes so the cleared cells take no colour.
    if (first < n) {
      appendRun(out, row, now, b, first, n - 1);
    } else {
      appendCursor(out, row, left_ + static_cast<int>(first) + 1);
    }
    setAttrs(out, 0);
    out += kEraseLine;
    return;
  }
  if (first == n) return;  // same look, different bytes

  std::size_t runStart = first;
  std::size_t runEnd = first;
  for (std::size_t i = first + 1; i <= n; ++i) {
    const bool differs = i < n && !same(i);
    if (i < n && !differs) continue;
    if (i < n) {
      // Joining costs the unchanged bytes between the runs; a new run costs its cursor move,
      // a reset and its colour state.
      const std::size_t gapBytes = b[i].at - b[runEnd].at - 1;
      const std::size_t newRunBytes =
          cursorSize(row, left_ + static_cast<int>(i) + 1) + kReset.size() + attrTable_[b[i].attrs].size();
      if (gapBytes <= newRunBytes) {
        runEnd = i;
        continue;
      }
    }
    appendRun(out, row, now, b, runStart, runEnd);
    runStart = runEnd = i;
  }
}

std::string Differ::Frame(std::string_view full) {
  if (full.starts_with(kClearHome)) full.remove_prefix(kClearHome.size());
  if (attrTable_.size() > kMaxAttrs) {
    attrTable_.assign(1, std::string());
    attrIDs_.clear();
    attrIDs_.emplace(std::string(), 0);
    haveLast_ = false;
  }
  read(full, next_);
  std::string out;

  if (haveLast_ && last_.lines.size() == next_.lines.size()) {
    for (std::size_t j = 0; j < next_.lines.size(); ++j) {
      const Grid::Line& was = last_.lines[j];
      const Grid::Line& now = next_.lines[j];
      // Equal bytes can still look different when the colours carried in from the line
      // above changed; the cell comparison in appendLineChange settles it.
      if (last_.line(j) == next_.line(j) && (!(was.ok && now.ok) || was.startAttrs == now.startAttrs)) continue;
      appendLineChange(out, j);
    }
    if (attrsKnown_ && attrs_ != 0) setAttrs(out, 0);
    appendCursor(out, static_cast<int>(next_.lines.size()) + top_ + 1, 1);
    std::swap(last_, next_);
    return out;
  }

  out.reserve(full.size() + next_.lines.size() * static_cast<std::size_t>(left_ + 2) +
              static_cast<std::size_t>(top_) * 2 + kClearHome.size());
  out += kClearHome;
  for (int i = 0; i < top_; ++i) out += "\r\n";
  for (std::size_t j = 0; j < next_.lines.size(); ++j) {
    if (j > 0) out += "\r\n";
    out.append(static_cast<std::size_t>(left_), ' ');
    out += next_.line(j);
  }
  attrsKnown_ = false;  // whatever the frame's last line left in force
  std::swap(last_, next_);
  haveLast_ = true;
  return out;
}

}  // namespace tirn
