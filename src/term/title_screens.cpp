// The intro screen shown at the start of every run.
#include "term/ansi.h"
#include "term/screens.h"
#include "util/version.h"

namespace tirn {

// Builds the whole screen as one string, with its colour sequences put in unconditionally.
std::string RenderIntro(const std::string& occupationLine, const Quest& quest) {
  std::string out;
  out.reserve(1600);
  out += ansi::kClearHome;
  out += "\n   ";
  out += ansi::kTitle;
  out += "T I R N";
  out += ansi::kReset;
  out += "\n   ";
  out += ansi::kDim;
  out += "a descent into fate  --  ";
  out += kBrandLine;
  out += ansi::kReset;
  out += "\n\n   ";
  out += ansi::kGood;
  out += quest.Title;
  out += ansi::kReset;
  out += "\n   ";
  // Underlines the title by its Utf8Length, since size() counts bytes and would add an extra '='
  // for a two-byte letter.
  out.append(static_cast<std::size_t>(ansi::Utf8Length(quest.Title)), '=');
  out += "\n\n";
  // These lines are not wrapped here, so the quest's text must already be broken to fit the
  // screen.
  for (const std::string& line : quest.Intro) out += "   " + line + "\n";
  // An empty occupation line is left out together with the blank line before it.
  if (!occupationLine.empty()) out += "\n   " + occupationLine + "\n";
  out += "\n   Descend to the bottom, claim " + quest.ItemName + ", and escape alive.\n";
  out +=
      "\n"
      "   Controls: h/j/k/l move (or arrows), y/u/b/n move diagonally,\n"
      "             < > stairs, , pick up, e eat, D drink fountain,\n"
      "             O offer corpse at altar, c close door, i inventory (press\n"
      "             a letter to use/equip), d drop,\n"
      "             t throw, . wait, ? help,\n"
      "             S save & quit, Q abandon, q quit.\n";
  out += "\n   Press any key to begin your descent...\n";
  return out;
}

}  // namespace tirn
