#pragma once
// The debug reference scene: a fixed, hand-built frame that lays out every tile feature,
// every creature, a sample of items, the weapons and the gear, and the player on one open
// floor, each with a text label, so that the 3D models can be inspected side by side. It
// needs no game and is the same document every time.
#include <string>
#include <vector>

#include "play/web_frame.h"

namespace tirn {

struct debugLabel {
  Int x = 0, y = 0;
  std::string text;
};

// The members of the web frame that the scene uses, in the same order, then the legend.
struct debugFrame {
  std::string type;
  Int version = 0;
  Int frameNumber = 0;
  webLevel level;
  webPlayer player;
  webEntities entities;
  webVisibility visibility;
  webHUD hud;
  std::vector<webInvItem> inventory;  // always empty
  std::vector<std::string> messages;
  webGameState state;
  std::vector<debugLabel> legend;  // tiles, doors, monsters, items, weapons, gear, player
};

debugFrame buildDebugFrame();

// The scene as compact JSON, keys in the order of debugFrame (no ground, quest, animation,
// score or sound members).
std::string debugFrameJSON();

}  // namespace tirn
