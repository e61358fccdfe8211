// The key table: the one keystroke vocabulary of every front end. Arrow keys arrive here
// already folded into h, j, k, l.
#include <algorithm>

#include "game/files/save_file.h"
#include "play/menus.h"
#include "play/session.h"
#include "term/screens.h"
#include "util/logger.h"
#include "util/metrics.h"

namespace tirn {
namespace {

constexpr Int kGuideWidth = 80;

}  // namespace

// Runs its own key loop until Esc, q or the end of input. Any other key that isn't a paging key
// just draws the same page again.
void Session::guideViewer() {
  // The page stays within the guide, so "k" on the last page always goes back one.
  const Int last = helpPageCount(kGuideWidth) - 1;
  Int page = 0;
  for (;;) {
    print(RenderHelp(page, kGuideWidth));
    auto key = NextKey();
    if (!key || *key == kKeyEsc || *key == U'q') return;
    if (*key == U' ' || *key == U'j') {
      // With three pages last is 2, so a further space there gives min(3, 2) and stays put.
      page = std::min(page + 1, last);
    } else if (*key == U'k') {
      page = std::max<Int>(page - 1, 0);
    }
  }
}

// Returns true once the run is won, lost, saved, abandoned or quit, and false while play goes on.
// Directions are tried first, so their eight letters never reach the switch.
bool Session::handleKey(GameState& gs, char32_t key, const std::string& savePath) {
  if (auto dir = moveDir(key)) {
    gs.MovePlayer(dir->dx, dir->dy);
    return gs.IsGameOver() || gs.IsVictory();
  }
  switch (key) {
    case U'.': gs.Wait(); break;
    case U'>': gs.Descend(); break;
    case U'<': gs.Ascend(); break;
    // No resetDiff here: pickupFlow, like offerFlow, calls it itself, and only when it has to open
    // a list.
    case U',': pickupFlow(*this, gs); break;
    case U'e': gs.EatFromGround(); break;
    case U'D': gs.QuaffFountain(); break;
    case U'O': offerFlow(*this, gs); break;
    case U'c':
      resetDiff();
      closeDoorFlow(*this, gs);
      break;
    case U'i':
      resetDiff();
      inventoryFlow(*this, gs);
      break;
    case U'd':
      resetDiff();
      dropFlow(*this, gs);
      break;
    case U't':
      resetDiff();
      throwFlow(*this, gs);
      break;
    case U'a': gs.CycleAutoPickup(); break;
    case U'?':
      resetDiff();
      guideViewer();
      break;
    case U'S': {
      std::string err = metrics::TimedSave([&] { return gs.Save(savePath, /*durable=*/true); });
      // A failed save returns false, so the player stays in the game with the error in the
      // messages.
      if (!err.empty()) {
        LogF("save of %s failed: %s", savePath.c_str(), err.c_str());
        gs.note("Save failed: " + err);
        return false;
      }
      print(kSavedText);
      return true;
    }
    case U'Q':
      if (quitQuestions_) {
        resetDiff();
        if (!askYesNo(*this, gs, kAbandonQuestion)) break;
      }
      // Abandoning deletes the save, while q below leaves it alone.
      if (!savePath.empty()) DeleteSave(savePath);
      print(kAbandonText);
      return true;
    case U'q':
      // The question comes only when there is unsaved play to lose. A refusal breaks out to the
      // final return.
      if (quitQuestions_ && hasUnsavedPlay(gs)) {
        resetDiff();
        if (!askYesNo(*this, gs, kQuitQuestion)) break;
      }
      return true;
    case U'~': gs.SpawnDebugMonster(); break;
    default: break;
  }
  return gs.IsGameOver() || gs.IsVictory();
}

}  // namespace tirn
