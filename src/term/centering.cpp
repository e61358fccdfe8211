/*
 * Measures a finished screen and rebuilds it with blank lines above and spaces before each line so
 * that it sits in the middle of the window. The leading control sequences are split off first,
 * then the body is cut into lines and the widest one sets the left margin. CenterMargins and
 * CenterFrame share these steps, so their margins agree. CenteringWriter asks for the window size
 * again at each write.
 */
#include "term/centering.h"

#include <vector>

namespace tirn {
namespace {

// Length of the escape sequence starting at `i` (ESC [ ... final byte), or 0 when there
// is none there or it has no final byte.
std::size_t escapeLength(std::string_view s, std::size_t i) {
  // For ESC [ 3 1 m the final byte is at i + 4, giving a length of 5.
  if (i + 1 >= s.size() || s[i] != '\x1b' || s[i + 1] != '[') return 0;
  for (std::size_t j = i + 2; j < s.size(); ++j) {
    if (s[j] >= '@' && s[j] <= '~') return j - i + 1;
  }
  return 0;
}

// The views point into the frame's own text, which must outlive this struct.
struct FrameBody {
  std::string_view prefix;
  std::vector<std::string_view> lines;
  bool endsWithNewline = false;
};

FrameBody splitFrame(std::string_view frame) {
  FrameBody f;
  auto [prefix, body] = splitLeadingControl(frame);
  f.prefix = prefix;
  // The closing newline is remembered, not counted as a line: "a\nb\n" has two lines, not three.
  if (!body.empty() && body.back() == '\n') {
    f.endsWithNewline = true;
    body.remove_suffix(1);
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = body.find('\n', start);
    if (nl == std::string_view::npos) {
      f.lines.push_back(body.substr(start));
      break;
    }
    f.lines.push_back(body.substr(start, nl - start));
    start = nl + 1;
  }
  return f;
}

Margins marginsOf(const FrameBody& f, int cols, int rows) {
  int frameW = 0;
  for (auto line : f.lines) frameW = std::max(frameW, visibleWidth(line));
  int n = static_cast<int>(f.lines.size());
  // A frame 80 wide and 24 high in a 101 x 40 window gets margins 10 and 8; an odd column or row
  // is left over on the right or at the bottom.
  return {frameW < cols ? (cols - frameW) / 2 : 0, n < rows ? (rows - n) / 2 : 0};
}

}  // namespace

std::pair<std::string_view, std::string_view> splitLeadingControl(std::string_view text) {
  std::size_t i = 0;
  while (std::size_t len = escapeLength(text, i)) {
    char final = text[i + len - 1];
    // A colour sequence ends the prefix, so it stays with the first line.
    if (final != 'H' && final != 'J' && final != 'f') break;
    i += len;
  }
  return {text.substr(0, i), text.substr(i)};
}

int visibleWidth(std::string_view line) {
  // Every main frame's lines are measured to centre it: plain bytes are counted in a tight
  // loop, and only an escape byte asks for the sequence it opens.
  int w = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != '\x1b') {
      ++w;
      ++i;
    } else if (std::size_t len = escapeLength(line, i)) {
      i += len;
    } else if (i + 1 < line.size() && line[i + 1] == '[') {
      break;  // an unterminated sequence runs to the end of the line
    } else {
      // An escape byte that opens no sequence counts as one column.
      ++w;
      ++i;
    }
  }
  return w;
}

Margins CenterMargins(std::string_view frame, int cols, int rows) {
  if (cols < 1 || rows < 1) return {};
  return marginsOf(splitFrame(frame), cols, rows);
}

std::string CenterFrame(std::string_view frame, int cols, int rows) {
  if (cols < 1 || rows < 1) return std::string(frame);
  FrameBody f = splitFrame(frame);
  Margins m = marginsOf(f, cols, rows);
  if (m.left == 0 && m.top == 0) return std::string(frame);

  std::string out;
  out.reserve(frame.size() + static_cast<std::size_t>(m.top) +
              f.lines.size() * static_cast<std::size_t>(m.left + 1) + 8);
  out.append(f.prefix);
  // The blank lines follow the prefix, since a clear or cursor-home after them would undo the
  // margin.
  out.append(static_cast<std::size_t>(m.top), '\n');
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    out.append(static_cast<std::size_t>(m.left), ' ');
    out.append(f.lines[i]);
    if (i + 1 < f.lines.size() || f.endsWithNewline) out.push_back('\n');
  }
  return out;
}

std::string SizeNoticeScreen(int cols, int rows) {
  std::string line = "Tirn needs a window of at least " + std::to_string(kScreenCols) + " x " +
                     std::to_string(kScreenRows) + "; this one is " + std::to_string(cols) + " x " +
                     std::to_string(rows) + ".";
  // The notice is plain ASCII, so its byte count is its width.
  int width = static_cast<int>(line.size());
  int left = cols > width ? (cols - width) / 2 : 0;
  int top = rows > 1 ? (rows - 1) / 2 : 0;
  std::string out = "\x1b[2J\x1b[H";
  out.append(static_cast<std::size_t>(top), '\n');
  out.append(static_cast<std::size_t>(left), ' ');
  out += line;
  return out;
}

WriteResult CenteringWriter::Write(std::string_view bytes) {
  WindowSize ws = size_ ? size_() : WindowSize{};
  if (!ws.ok || ws.cols < 1 || ws.rows < 1 || (ws.cols <= 80 && ws.rows < 31)) {
    return w_.Write(bytes);
  }
  WriteResult r = w_.Write(CenterFrame(bytes, ws.cols, ws.rows));
  if (!r.ok()) return {0, r.error};
  // Reports the caller's length, not that of the longer centred text.
  return {bytes.size(), {}};
}

}  // namespace tirn
