#pragma once
// Sends only the lines of a main frame that changed since the last one, each behind a
// cursor move, instead of repainting the whole screen after every key.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirn {

class Differ {
 public:
  // What to send for the main frame `full` ("\n" line ends; the output uses "\r\n").
  std::string Frame(std::string_view full);
  // Forget the last frame: the next one is sent whole.
  void Reset() { last_.reset(); }
  // Shift every frame by these margins; a change of margins forgets the last frame.
  void SetMargins(int left, int top);

  int left() const { return left_; }
  int top() const { return top_; }
  bool haveMargin() const { return haveMargin_; }

 private:
  std::optional<std::vector<std::string>> last_;
  int left_ = 0;
  int top_ = 0;
  bool haveMargin_ = false;
};

// "\x1b[<row>;<col>H", rows and columns counted from 1.
std::string cursorAt(int row, int col);

}  // namespace tirn
