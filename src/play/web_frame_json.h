#pragma once
// Writers of the web frame's members, one per record, for documents that share the frame's
// records without being a whole frame (the debug reference scene). Each writes one JSON
// value: the caller writes the key first.
#include <string>
#include <vector>

#include "game/files/json_file.h"
#include "play/web_frame.h"

namespace tirn {

void putLevel(JSONWriter& w, const webLevel& l);
void putPlayer(JSONWriter& w, const webPlayer& p);
void putEntities(JSONWriter& w, const webEntities& e);
void putVisibility(JSONWriter& w, const webVisibility& v);
void putHUD(JSONWriter& w, const webHUD& h);
void putInventory(JSONWriter& w, const std::vector<webInvItem>& rows);
void putMessages(JSONWriter& w, const std::vector<std::string>& lines);
void putGameState(JSONWriter& w, const webGameState& s);

}  // namespace tirn
