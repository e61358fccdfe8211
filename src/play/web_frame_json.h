#pragma once
// The web frame's members as JSON, for documents that are frames with something added (the
// debug reference scene appends its legend).
#include "game/files/json_file.h"
#include "play/web_frame.h"

namespace tirn {

enum class FrameMembers {
  All,        // a game's frame: every member, optional ones where they are set
  SceneOnly,  // a staged scene: no ground, altar, corpses, quest, animations, score or sounds
};

// Writes the members of f in frame order into an object the caller has opened (and closes).
void putFrameMembers(JSONWriter& w, const webFrame& f, FrameMembers members);

}  // namespace tirn
