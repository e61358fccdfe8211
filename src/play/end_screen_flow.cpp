// The end of a run in a terminal session: bells, the score, and the paged death or
// victory screen with the Hall of Fame.
#include <algorithm>

#include "play/run_dump.h"
#include "play/session.h"
#include "term/screens.h"

namespace tirn {

EndScore Session::recordScore(const GameState& gs) {
  RunEnd end = RecordRunEnd(gs, name_.empty() ? "wanderer" : name_, scorePath_, dumps_);
  return EndScore{std::move(end.board), end.score, end.rank};
}

bool Session::showEndScreen(GameState& gs) {
  playBells(out_, BellsForEnd(gs.IsVictory()), pause_);
  EndScore s = recordScore(gs);
  std::string content = EndScreenContent(gs, s.board, s.score, s.rank);

  Int page = 0;
  for (;;) {
    WindowSize ws = CurrentWindowSize();
    Int rows = ws.ok ? ws.rows : 0;  // the height is read again before every page
    Int last = EndScreenPageCount(content, rows) - 1;
    Int shown = std::min(page, last);
    resetDiff();
    printPaged(RenderEndScreenPage(content, shown, rows));
    auto key = readKeyOrRedraw();
    if (!key) return false;
    switch (*key) {
      case kKeyRedraw: page = shown; break;  // built again for the window as it is now
      case U'R':
      case U'r': return true;
      case U'k': page = std::max<Int>(shown - 1, 0); break;
      case U' ':
      case U'j':
        if (shown == last) return false;
        page = shown + 1;
        break;
      default:
        if (shown == last) return false;
        page = last;
        break;
    }
  }
}

}  // namespace tirn
