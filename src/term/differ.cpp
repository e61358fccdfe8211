#include "term/differ.h"

#include <algorithm>
#include <charconv>

namespace tirn {
namespace {

constexpr std::string_view kClearHome = "\x1b[2J\x1b[H";
constexpr std::string_view kEraseLine = "\x1b[K";
constexpr std::string_view kReset = "\x1b[0m";
// Past this many colour states (frames with ever new colours) the numbering starts afresh.
constexpr std::size_t kMaxColourStates = 60000;

std::size_t digits(int n) {
  std::size_t d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

// Length of "\x1b[<row>;<col>H".
std::size_t cursorBytes(int row, int col) { return 4 + digits(row) + digits(col); }

void appendNumber(std::string& out, int n) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

}  // namespace

std::size_t ColourStates::recentSlot(std::string_view s) {
  // Colour states differ mostly in their last digits: the length and three of the last bytes.
  std::size_t h = s.size();
  if (!s.empty()) h = h * 31 + static_cast<unsigned char>(s.back());
  if (s.size() > 1) h = h * 31 + static_cast<unsigned char>(s[s.size() - 2]);
  if (s.size() > 3) h = h * 31 + static_cast<unsigned char>(s[s.size() - 4]);
  return h % kRecent;
}

std::uint16_t ColourStates::idOf(std::string_view sequences) {
  std::uint16_t& recent = recent_[recentSlot(sequences)];
  if (texts_[recent] == sequences) return recent;
  auto it = ids_.find(sequences);
  if (it != ids_.end()) return recent = it->second;
  const auto id = static_cast<std::uint16_t>(texts_.size());
  texts_.emplace_back(sequences);
  ids_.emplace(texts_.back(), id);
  return recent = id;
}

void ColourStates::clear() {
  texts_.clear();
  ids_.clear();
  texts_.emplace_back();
  ids_.emplace(texts_.back(), 0);
  std::fill(std::begin(recent_), std::end(recent_), std::uint16_t{0});
}

void ScreenGrid::Read(std::string_view frame, ColourStates& colours) {
  text.assign(frame);
  lines.clear();
  cells.clear();
  at.clear();
  const std::string_view all(text);
  // The colour sequences in force, carried from line to line until a reset. While they lie
  // side by side in the text (one sequence, or several in a row) they are a span of it;
  // only sequences split by glyphs are copied together into `joined`. The state's number is
  // looked up only when a glyph is drawn in a state not yet numbered.
  std::size_t stateFrom = 0, stateTo = 0;
  std::string joined;
  bool stateJoined = false;
  std::uint16_t stateId = 0;
  bool stateNumbered = true;
  bool splitting = true;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    Line line{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
              static_cast<std::uint32_t>(cells.size()), 0, false};
    if (splitting) {
      bool ok = true;
      for (std::size_t i = start; i < end;) {
        auto b = static_cast<unsigned char>(all[i]);
        if (b >= 0x20 && b < 0x7f) {
          // A run of glyphs, all in the state in force.
          if (!stateNumbered) {
            stateId = colours.idOf(stateJoined ? std::string_view(joined) : all.substr(stateFrom, stateTo - stateFrom));
            stateNumbered = true;
          }
          do {
            cells.push_back({stateId, static_cast<char>(b)});
            at.push_back(static_cast<std::uint32_t>(i));
            ++i;
          } while (i < end && (b = static_cast<unsigned char>(all[i])) >= 0x20 && b < 0x7f);
          continue;
        }
        if (b != 0x1b || i + 1 >= end || all[i + 1] != '[') {
          ok = false;
          break;
        }
        // The resets, "\x1b[0m" and "\x1b[m", are most of the sequences in a frame.
        const std::size_t resetBytes = i + 3 < end && all[i + 2] == '0' && all[i + 3] == 'm' ? 4
                                       : i + 2 < end && all[i + 2] == 'm'                   ? 3
                                                                                            : 0;
        if (resetBytes > 0) {
          stateFrom = stateTo = 0;
          stateJoined = false;
          stateId = 0;
          stateNumbered = true;
          i += resetBytes;
          continue;
        }
        std::size_t k = i + 2;
        while (k < end && !(all[k] >= '@' && all[k] <= '~')) ++k;
        if (k >= end || all[k] != 'm') {
          ok = false;
          break;
        }
        if (stateJoined) {
          joined.append(all.substr(i, k + 1 - i));
        } else if (stateTo == stateFrom) {
          stateFrom = i;
          stateTo = k + 1;
        } else if (stateTo == i) {
          stateTo = k + 1;
        } else {
          joined.assign(all.substr(stateFrom, stateTo - stateFrom));
          joined.append(all.substr(i, k + 1 - i));
          stateJoined = true;
        }
        stateNumbered = false;
        i = k + 1;
      }
      if (ok) {
        line.cells = static_cast<std::uint32_t>(cells.size()) - line.firstCell;
        line.split = true;
      } else {
        cells.resize(line.firstCell);
        at.resize(line.firstCell);
        splitting = false;
      }
    }
    lines.push_back(line);
    start = end + 1;
  }
}

void ScreenGrid::Keep() {
  std::vector<std::uint32_t>().swap(at);
  if (std::all_of(lines.begin(), lines.end(), [](const Line& l) { return l.split; })) {
    std::string().swap(text);
  }
}

std::string cursorAt(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

void Differ::SetMargins(int left, int top) {
  if (haveMargin_ && left == left_ && top == top_) return;
  left_ = left;
  top_ = top;
  haveMargin_ = true;
  haveLast_ = false;
}

void Differ::appendCursor(std::string& out, int row, int col) const {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, col);
  out += 'H';
}

// Brings the terminal's colours to `colour`, resetting only when something else is (or may
// be) in force.
void Differ::setColour(std::string& out, std::uint16_t colour) {
  if (colourKnown_ && colour_ == colour) return;
  if (!colourKnown_ || colour_ != 0) out += kReset;
  out += colours_.text(colour);
  colour_ = colour;
  colourKnown_ = true;
}

// Bytes that redraw columns [from, to] of the new frame's line j.
void Differ::appendRun(std::string& out, int row, std::size_t j, std::size_t from, std::size_t to) {
  const ScreenCell* cells = next_.lineCells(j);
  appendCursor(out, row, left_ + static_cast<int>(from) + 1);
  setColour(out, cells[from].colour);
  const std::uint32_t first = next_.glyphAt(j, from);
  out.append(std::string_view(next_.text).substr(first, next_.glyphAt(j, to) + 1 - first));
  colour_ = cells[to].colour;
}

// Redraws what changed in line j. Only the columns that differ are sent, each run behind a
// cursor move; runs close together are joined when rewriting the unchanged cells between
// them is cheaper than another cursor move.
void Differ::appendLineChange(std::string& out, std::size_t j) {
  const int row = top_ + static_cast<int>(j) + 1;
  const ScreenGrid::Line& before = last_.lines[j];
  const ScreenGrid::Line& after = next_.lines[j];
  if (!before.split || !after.split) {
    appendCursor(out, row, left_ + 1);
    out += kEraseLine;
    out += next_.lineText(j);
    colourKnown_ = false;
    return;
  }
  const ScreenCell* was = last_.lineCells(j);
  const ScreenCell* now = next_.lineCells(j);
  const std::size_t n = after.cells;
  const std::size_t common = std::min<std::size_t>(before.cells, n);
  std::size_t first = 0;
  while (first < common && was[first].looksLike(now[first])) ++first;

  if (before.cells != n) {
    // Width changed: redraw from the first difference to the end and clear what is left,
    // in plain colours so the cleared cells take no colour.
    if (first < n) {
      appendRun(out, row, j, first, n - 1);
    } else {
      appendCursor(out, row, left_ + static_cast<int>(first) + 1);
    }
    setColour(out, 0);
    out += kEraseLine;
    return;
  }
  if (first == n) return;  // same look, different bytes

  std::size_t runStart = first;
  std::size_t runEnd = first;
  for (std::size_t i = first + 1; i <= n; ++i) {
    const bool differs = i < n && !was[i].looksLike(now[i]);
    if (i < n && !differs) continue;
    if (i < n) {
      // Joining costs the unchanged bytes between the runs; a new run costs its cursor move,
      // a reset and its colour state.
      const std::size_t gapBytes = next_.glyphAt(j, i) - next_.glyphAt(j, runEnd) - 1;
      const std::size_t newRunBytes = cursorBytes(row, left_ + static_cast<int>(i) + 1) + kReset.size() +
                                      colours_.text(now[i].colour).size();
      if (gapBytes <= newRunBytes) {
        runEnd = i;
        continue;
      }
    }
    appendRun(out, row, j, runStart, runEnd);
    runStart = runEnd = i;
  }
}

// The new frame whole: the screen cleared, the top margin, each line behind the left margin.
std::string Differ::wholeFrame() {
  std::string out;
  out.reserve(next_.text.size() + next_.lines.size() * static_cast<std::size_t>(left_ + 2) +
              static_cast<std::size_t>(top_) * 2 + kClearHome.size());
  out += kClearHome;
  for (int i = 0; i < top_; ++i) out += "\r\n";
  for (std::size_t j = 0; j < next_.lines.size(); ++j) {
    if (j > 0) out += "\r\n";
    out.append(static_cast<std::size_t>(left_), ' ');
    out += next_.lineText(j);
  }
  colourKnown_ = false;  // whatever the frame's last line left in force
  return out;
}

std::string Differ::Frame(std::string_view full) {
  if (full.starts_with(kClearHome)) full.remove_prefix(kClearHome.size());
  if (colours_.size() > kMaxColourStates) {
    // The kept grid's numbers would mean nothing after a fresh numbering: send whole.
    colours_.clear();
    haveLast_ = false;
    colourKnown_ = false;
  }
  // The grid read into is scratch between frames (see below): sized from the kept one.
  next_.lines.reserve(last_.lines.size());
  next_.cells.reserve(last_.cells.size());
  next_.at.reserve(last_.cells.size());
  next_.Read(full, colours_);
  std::string out;
  if (haveLast_ && last_.lines.size() == next_.lines.size()) {
    for (std::size_t j = 0; j < next_.lines.size(); ++j) {
      // Equal bytes can still look different when the colours carried in from the line
      // above changed; the cell comparison in appendLineChange settles it. A line without
      // cells is compared as text (kept whenever the last frame had such a line).
      const bool bothSplit = last_.lines[j].split && next_.lines[j].split;
      if (!bothSplit && !last_.text.empty() && last_.lineText(j) == next_.lineText(j)) continue;
      appendLineChange(out, j);
    }
    if (colourKnown_ && colour_ != 0) setColour(out, 0);
    appendCursor(out, static_cast<int>(next_.lines.size()) + top_ + 1, 1);
  } else {
    out = wholeFrame();
  }
  std::swap(last_, next_);
  haveLast_ = true;
  // Until the next frame only what the comparison needs is kept. A server holds a differ per
  // player whose frames come seconds apart, and the scratch grid's tens of kilobytes, freed
  // here, serve whoever draws next.
  last_.Keep();
  next_ = ScreenGrid{};
  return out;
}

}  // namespace tirn
