// The JSON text of the web frame and of the scoreboard list. Members are written in record
// order; optional members are left out (not written as null) exactly where the frame's
// readers expect them to be missing.
#include <charconv>
#include <exception>

#include "game/files/json_file.h"
#include "play/web_frame.h"
#include "play/web_frame_json.h"
#include "util/metrics.h"

namespace tirn {
namespace {

// A frame of a full level is about 8 KB of grids plus the lists.
constexpr std::size_t kFrameReserve = 16 * 1024;

// The field overloads write a key and then its value into an object that is already open. The
// value's type picks the overload, and a plain string literal would pick the bool one, because the
// language prefers pointer-to-bool over building a std::string. Text therefore has to arrive as a
// std::string.
void field(JSONWriter& w, std::string_view key, Int v) {
  w.key(key);
  w.value(static_cast<std::int64_t>(v));
}
void field(JSONWriter& w, std::string_view key, bool v) {
  w.key(key);
  w.value(v);
}
void field(JSONWriter& w, std::string_view key, const std::string& v) {
  w.key(key);
  w.value(v);
}

void put(JSONWriter& w, const webPos& p) {
  w.beginObject();
  field(w, "x", p.x);
  field(w, "y", p.y);
  w.endObject();
}
// Stands after put because it calls it; with this overload a position nests under a key like a
// plain value, as in "start":{"x":3,"y":5}.
void field(JSONWriter& w, std::string_view key, const webPos& p) {
  w.key(key);
  put(w, p);
}

// An empty list gives an empty array, never null. Callers that must tell "no list" from "empty
// list" decide that before calling.
void putPositions(JSONWriter& w, const std::vector<webPos>& list) {
  w.beginArray();
  for (const webPos& p : list) put(w, p);
  w.endArray();
}

void putStrings(JSONWriter& w, const std::vector<std::string>& list) {
  w.beginArray();
  for (const std::string& s : list) w.value(s);
  w.endArray();
}

// Grid rows of small codes (tile codes, sight codes): the text is written into a buffer
// sized for the worst case, kept by the thread from frame to frame, so the two 80 x 22 grids
// of a frame cost no allocation and no per-digit checks.
void putGrid(JSONWriter& w, const std::vector<webCodeRow>& grid) {
  // The cells are counted first because the writes below do not check for room; rows may differ in
  // length.
  std::size_t cells = 0;
  for (const auto& row : grid) cells += row.size();
  constexpr std::size_t kMaxCodeText = 4;  // "-128"
  // Two outer brackets, then two brackets and a comma per row, then four characters and a comma
  // per cell. An 80 x 22 grid gives 2 + 22 * 3 + 1760 * 5 = 8868 bytes. A code with a longer text
  // than kMaxCodeText would break this bound and with it the unchecked writes.
  const std::size_t worst = 2 + grid.size() * 3 + cells * (kMaxCodeText + 1);
  thread_local std::string text;
  // The buffer only grows, so after a larger grid it still holds old text past the new end. The
  // length must come from out, not from text.size().
  if (text.size() < worst) text.resize(worst);
  char* out = text.data();
  char* const end = out + text.size();
  *out++ = '[';
  for (std::size_t y = 0; y < grid.size(); ++y) {
    if (y > 0) *out++ = ',';
    *out++ = '[';
    const auto& row = grid[y];
    for (std::size_t x = 0; x < row.size(); ++x) {
      if (x > 0) *out++ = ',';
      const int v = row[x];
      // A code such as 7 is written directly as one character; 12 or -3 goes through to_chars,
      // whose returned pointer is just past the last digit. Its error code is not read because
      // worst already leaves the room.
      if (v >= 0 && v < 10) {
        *out++ = static_cast<char>('0' + v);
      } else {
        out = std::to_chars(out, end, v).ptr;
      }
    }
    *out++ = ']';
  }
  *out++ = ']';
  // The text goes in as ready-made JSON, so brackets and commas must be right here. The view
  // points into the thread's buffer, which the next putGrid on this thread overwrites.
  w.raw(std::string_view(text.data(), static_cast<std::size_t>(out - text.data())));
}

void putLevel(JSONWriter& w, const webLevel& l) {
  w.beginObject();
  field(w, "depth", l.depth);
  field(w, "name", l.name);
  field(w, "width", l.width);
  field(w, "height", l.height);
  w.key("tiles");
  putGrid(w, l.tiles);
  field(w, "start", l.start);
  field(w, "stairUp", l.stairUp);
  field(w, "stairDown", l.stairDown);
  field(w, "hasOrb", l.hasOrb);
  field(w, "isCave", l.isCave);
  w.key("torches");
  // The key is written either way: an unset list becomes null and a set but empty one becomes [],
  // so the two stay distinct.
  if (l.torches) {
    putPositions(w, *l.torches);
  } else {
    w.null();
  }
  w.endObject();
}

void putPlayer(JSONWriter& w, const webPlayer& p) {
  w.beginObject();
  field(w, "x", p.x);
  field(w, "y", p.y);
  field(w, "hp", p.hp);
  field(w, "maxHp", p.maxHp);
  field(w, "level", p.level);
  field(w, "experience", p.experience);
  field(w, "hasOrb", p.hasOrb);
  field(w, "armed", p.armed);
  field(w, "armored", p.armored);
  field(w, "weapon", p.weapon);
  field(w, "armor", p.armor);
  field(w, "facingDx", p.facingDx);
  field(w, "facingDy", p.facingDy);
  w.endObject();
}

// Both arrays are present even when they are empty.
void putEntities(JSONWriter& w, const webEntities& e) {
  w.beginObject();
  w.key("monsters");
  w.beginArray();
  for (const webMonster& m : e.monsters) {
    w.beginObject();
    field(w, "x", m.x);
    field(w, "y", m.y);
    field(w, "name", m.name);
    field(w, "glyph", m.glyph);
    field(w, "color", m.color);
    field(w, "hp", m.hp);
    field(w, "maxHp", m.maxHp);
    field(w, "fleeing", m.fleeing);
    field(w, "tame", m.tame);
    w.endObject();
  }
  w.endArray();
  w.key("items");
  w.beginArray();
  for (const webItem& i : e.items) {
    w.beginObject();
    field(w, "x", i.x);
    field(w, "y", i.y);
    field(w, "name", i.name);
    field(w, "glyph", i.glyph);
    field(w, "shop", i.shop);
    field(w, "price", i.price);
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

// Some keys, such as depth, weapon and armor, also occur in the level or player object. Each is
// written from its own record, and nothing here checks that they agree.
void putHUD(JSONWriter& w, const webHUD& h) {
  w.beginObject();
  field(w, "turn", h.turn);
  field(w, "depth", h.depth);
  field(w, "levelName", h.levelName);
  field(w, "gold", h.gold);
  field(w, "ac", h.ac);
  field(w, "hunger", h.hunger);
  field(w, "playerLevel", h.playerLevel);
  field(w, "xp", h.xp);
  field(w, "weapon", h.weapon);
  field(w, "armor", h.armor);
  field(w, "occupation", h.occupation);
  field(w, "kills", h.kills);
  field(w, "score", h.score);
  field(w, "deepestDepth", h.deepestDepth);
  w.endObject();
}

// Serves both "ground" and "corpses", so a change to the row's shape changes both lists.
void putGroundRows(JSONWriter& w, const std::vector<webGround>& rows) {
  w.beginArray();
  for (const webGround& g : rows) {
    w.beginObject();
    field(w, "letter", g.letter);
    field(w, "name", g.name);
    field(w, "corpse", g.corpse);
    w.endObject();
  }
  w.endArray();
}

void putQuest(JSONWriter& w, const webQuest& q) {
  w.beginObject();
  field(w, "title", q.title);
  field(w, "itemName", q.itemName);
  w.key("intro");
  // As with the torches, null means no intro is set, while [] means an intro without lines.
  if (q.intro) {
    putStrings(w, *q.intro);
  } else {
    w.null();
  }
  field(w, "occupationLine", q.occupationLine);
  w.endObject();
}

// Shared by the frame's score member and scoreboardJSON, which keeps the rows of both alike.
void putScoreRows(JSONWriter& w, const std::vector<webScoreEntry>& rows) {
  w.beginArray();
  for (const webScoreEntry& e : rows) {
    w.beginObject();
    field(w, "name", e.name);
    field(w, "score", e.score);
    field(w, "depth", e.depth);
    field(w, "won", e.won);
    field(w, "cause", e.cause);
    // Written only when true, so a row without the key is an unseeded one; an empty dump is left
    // out in the same way.
    if (e.seeded) field(w, "seeded", true);
    if (!e.dump.empty()) field(w, "dump", e.dump);
    w.endObject();
  }
  w.endArray();
}

}  // namespace

// The members common to both modes are written unconditionally, and the rest are guarded by all.
// The guards are spread through the body rather than gathered in one block because the output
// keeps the frame's order.
void putFrameMembers(JSONWriter& w, const webFrame& f, FrameMembers members) {
  const bool all = members == FrameMembers::All;
  field(w, "type", f.type);
  field(w, "version", f.version);
  field(w, "frameNumber", f.frameNumber);
  w.key("level");
  putLevel(w, f.level);
  w.key("player");
  putPlayer(w, f.player);
  w.key("entities");
  putEntities(w, f.entities);
  w.key("visibility");
  w.beginObject();
  w.key("fov");
  putGrid(w, f.visibility.fov);
  w.endObject();
  w.key("hud");
  putHUD(w, f.hud);

  w.key("inventory");
  w.beginArray();
  for (const webInvItem& i : f.inventory) {
    w.beginObject();
    field(w, "letter", i.letter);
    field(w, "name", i.name);
    field(w, "kind", i.kind);
    field(w, "equipped", i.equipped);
    field(w, "note", i.note);
    w.endObject();
  }
  w.endArray();
  // In a full frame these members appear even when their lists are empty, unlike the ones below,
  // which also need something to show.
  if (all) {
    w.key("ground");
    putGroundRows(w, f.ground);
    field(w, "onAltar", f.onAltar);
    w.key("corpses");
    putGroundRows(w, f.corpses);
    w.key("quest");
    putQuest(w, f.quest);
  }

  // Both conditions count: a staged scene leaves the throw out even if throwPath is set.
  if (all && f.throwPath) {
    w.key("throw");
    w.beginObject();
    field(w, "glyph", f.throwPath->glyph);
    field(w, "name", f.throwPath->name);
    w.key("path");
    putPositions(w, f.throwPath->path);
    w.endObject();
  }
  if (all && !f.attacks.empty()) {
    w.key("attacks");
    w.beginArray();
    for (const webAttack& a : f.attacks) {
      w.beginObject();
      field(w, "from", a.from);
      field(w, "to", a.to);
      field(w, "hit", a.hit);
      w.endObject();
    }
    w.endArray();
  }
  if (all && !f.fire.empty()) {
    w.key("fire");
    w.beginArray();
    for (const webFire& b : f.fire) {
      w.beginObject();
      field(w, "at", b.at);
      field(w, "radius", b.radius);
      w.endObject();
    }
    w.endArray();
  }
  // Tests only whether a score is set, so a score without entries still gives its rank and an
  // empty array.
  if (all && f.score) {
    w.key("score");
    w.beginObject();
    field(w, "rank", f.score->rank);
    w.key("entries");
    putScoreRows(w, f.score->entries);
    w.endObject();
  }
  w.key("messages");
  putStrings(w, f.messages);
  if (all && !f.sounds.empty()) {
    w.key("sounds");
    putStrings(w, f.sounds);
  }
  w.key("state");
  w.beginObject();
  field(w, "gameOver", f.state.gameOver);
  field(w, "victory", f.state.victory);
  field(w, "deathCause", f.state.deathCause);
  // The seed is told only once the game is over; during play the keys are missing. This depends on
  // the state alone, so it holds for a staged scene too.
  if (f.state.gameOver) {
    field(w, "seed", f.state.seed);
    field(w, "seeded", f.state.seeded);
  }
  w.endObject();
}

// Opens and closes the object that putFrameMembers expects around its members. The frame is
// counted before it is encoded, so one whose encoding throws is counted as well.
std::string encodeWebFrame(const webFrame& f) {
  metrics::CountFrameEncoded();
  JSONWriter w;
  w.reserve(kFrameReserve);
  w.beginObject();
  putFrameMembers(w, f, FrameMembers::All);
  w.endObject();
  return w.take();
}

// The values are matched to webScoreEntry's members by position, so reordering that struct means
// reordering this list; swapped neighbours of one type would still compile.
webScoreEntry webScoreRow(const ScoreEntry& e) {
  return webScoreEntry{e.name, e.score, e.depth, e.won, e.cause, e.seeded, e.dump};
}

std::string scoreboardJSON(const std::string& path) {
  // The try covers loading and encoding alike. Any standard exception yields the text of an empty
  // list, so a caller cannot tell a failure from a scoreboard without rows.
  try {
    std::vector<webScoreEntry> rows;
    for (const ScoreEntry& e : LoadScoreboard(path)) rows.push_back(webScoreRow(e));
    JSONWriter w;
    putScoreRows(w, rows);
    return w.take();
  } catch (const std::exception&) {
    return "[]";
  }
}

}  // namespace tirn
