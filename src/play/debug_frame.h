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

// A staged frame: the members of the web frame that a scene uses, and the legend.
struct debugFrame {
  webFrame frame;                  // inventory empty; nothing around the player, no quest
  std::vector<debugLabel> legend;  // tiles, doors, monsters, items, weapons, gear, player
};

debugFrame buildDebugFrame();

// The scene as compact JSON: the frame's members without ground, altar, corpses, quest,
// animations, score or sounds, then "legend".
std::string debugFrameJSON();

}  // namespace tirn
