// Filling the web frame from the game state.
#include "play/web_frame.h"

#include <algorithm>
#include <exception>

#include "term/ansi.h"

namespace tirn {
namespace {

// A pack or ground list shows at most one row per letter, "a" to "z".
constexpr std::size_t kMaxLetters = 26;

std::string letterAt(std::size_t i) { return std::string(1, static_cast<char>('a' + i)); }

std::string glyphText(Glyph g) {
  std::string s;
  ansi::AppendUtf8(s, g);
  return s;
}

webPos posOf(Position p) { return {p.X, p.Y}; }

// Cave levels are made from this depth down.
constexpr Int kFirstCaveDepth = 7;

// What the player knows of each cell, read from the frame's own sight grid so that the
// level, the entities and the grid always agree: 2 in view, 1 remembered, 0 never seen
// (also beyond the grid).
class Sight {
 public:
  explicit Sight(const webVisibility& v) : fov_(v.fov) {}
  std::int8_t at(Int x, Int y) const {
    if (y < 0 || x < 0 || y >= static_cast<Int>(fov_.size())) return 0;
    const webCodeRow& row = fov_[static_cast<std::size_t>(y)];
    return x < static_cast<Int>(row.size()) ? row[static_cast<std::size_t>(x)] : 0;
  }
  bool known(Int x, Int y) const { return at(x, y) != 0; }
  bool known(Position p) const { return known(p.X, p.Y); }
  bool inView(Position p) const { return at(p.X, p.Y) == 2; }

 private:
  const std::vector<webCodeRow>& fov_;
};

// A cell the player knows keeps its place; any other becomes the level's "no such cell".
webPos knownPos(const Sight& sight, Position p) { return sight.known(p) ? posOf(p) : posOf(kNoPosition); }

webLevel levelOf(const Level& lv, const Sight& sight) {
  webLevel out;
  out.depth = lv.Depth;
  out.name = lv.Name;
  out.width = lv.Width();
  out.height = lv.Height();
  out.tiles.resize(lv.Tiles.size());
  for (std::size_t y = 0; y < lv.Tiles.size(); ++y) {
    const auto& row = lv.Tiles[y];
    webCodeRow& codes = out.tiles[y];
    codes.resize(row.size());
    for (std::size_t x = 0; x < row.size(); ++x) {
      codes[x] = sight.known(static_cast<Int>(x), static_cast<Int>(y)) ? static_cast<std::int8_t>(row[x].Type)
                                                                         : kUnknownTile;
    }
  }
  out.start = knownPos(sight, lv.Start);
  out.stairUp = knownPos(sight, lv.StairUp);
  out.stairDown = knownPos(sight, lv.StairDown);
  // Not a secret: the quest item lies on the deepest level, and arriving there says so.
  out.hasOrb = lv.HasOrb;
  out.isCave = lv.Depth >= kFirstCaveDepth;
  std::vector<webPos> torches;
  for (const Position& t : lv.Torches) {
    if (sight.known(t)) torches.push_back(posOf(t));
  }
  // "No torch known" is written the same whether the level has unseen torches or none.
  if (!torches.empty()) out.torches = std::move(torches);
  return out;
}

webPlayer playerOf(const Player& p) {
  webPlayer out;
  out.x = p.X;
  out.y = p.Y;
  out.hp = p.HitPoints;
  out.maxHp = p.MaxHitPoints;
  out.level = p.Level;
  out.experience = p.Experience;
  out.hasOrb = p.HasOrb;
  if (p.Inventory && p.Inventory->Weapon) {
    out.armed = true;
    out.weapon = p.Inventory->Weapon->Name;
  }
  if (p.Inventory && p.Inventory->Armor) {
    out.armored = true;
    out.armor = p.Inventory->Armor->Name;
  }
  out.facingDx = p.FacingDX;
  out.facingDy = p.FacingDY;
  return out;
}

webEntities entitiesOf(const Level& lv, const Sight& sight) {
  webEntities out;
  for (const Monster& m : lv.Monsters) {
    if (!sight.inView(m.Pos())) continue;
    out.monsters.push_back({m.X, m.Y, m.Name, glyphText(m.Glyph), m.Color, m.HitPoints, m.MaxHitPoints,
                            m.Fleeing, m.Tame});
  }
  // An item on a remembered cell stays listed: the player saw it there.
  for (const PlacedItem& p : lv.Items) {
    if (!sight.known(p.Position)) continue;
    out.items.push_back({p.Position.X, p.Position.Y, p.Item.DisplayName(), glyphText(p.Item.Glyph), p.Shop,
                         p.Price});
  }
  return out;
}

// Sized by the tile grid; the sight grids may be smaller (a fresh or hand-made level).
webVisibility visibilityOf(const GameState& gs, Int width, Int height) {
  webVisibility out;
  const std::size_t w = static_cast<std::size_t>(std::max<Int>(width, 0));
  const std::size_t h = static_cast<std::size_t>(std::max<Int>(height, 0));
  const BoolGrid& visible = gs.visible;
  const BoolGrid& seen = gs.CurrentLevel.Seen;
  static const std::vector<bool> kNone;
  out.fov.resize(h);
  for (std::size_t y = 0; y < h; ++y) {
    webCodeRow& row = out.fov[y];
    row.assign(w, 0);
    // Remembered cells first, then those in view over them; a sight row shorter than the
    // grid leaves the rest unseen.
    const std::vector<bool>& s = y < seen.size() ? seen[y] : kNone;
    const std::vector<bool>& v = y < visible.size() ? visible[y] : kNone;
    auto mark = [&row, w](const std::vector<bool>& flags, std::uint8_t code) {
      const std::size_t n = std::min(w, flags.size());
      auto it = flags.begin();
      for (std::size_t x = 0; x < n; ++x, ++it) {
        if (*it) row[x] = code;
      }
    };
    mark(s, 1);
    mark(v, 2);
  }
  return out;
}

webHUD hudOf(const GameState& gs) {
  webHUD out;
  out.turn = gs.Turns();
  out.depth = gs.CurrentDepth();
  out.levelName = gs.CurrentLevel.Name;
  out.gold = gs.Gold();
  out.ac = gs.EffectiveAC();
  out.hunger = gs.HungerStatus();
  out.playerLevel = gs.Player.Level;
  out.xp = gs.Player.Experience;
  const auto& inv = gs.Player.Inventory;
  if (inv && inv->Weapon) out.weapon = inv->Weapon->DisplayName();
  if (gs.Player.AcidHits > 0) out.weapon += "  [acid " + std::to_string(gs.Player.AcidHits) + "]";
  if (inv && inv->Armor) out.armor = inv->Armor->DisplayName();
  out.occupation = gs.Occupation.Name;
  out.kills = gs.Kills();
  out.score = gs.ScoreFor();
  out.deepestDepth = gs.DeepestDepth();
  return out;
}

std::vector<webInvItem> inventoryOf(const GameState& gs) {
  std::vector<webInvItem> out;
  const auto& inv = gs.Player.Inventory;
  if (!inv) return out;
  for (const OrderedSlot& s : inv->OrderedSlots()) {
    if (out.size() == kMaxLetters) break;
    const ItemRef& item = inv->Slots[s.Slot];
    if (!item) continue;
    webInvItem row;
    row.letter = letterAt(out.size());
    row.name = item->DisplayName();
    row.kind = Label(item->Kind);
    row.equipped = item == inv->Weapon || item == inv->Armor;
    if (!row.equipped && (item->Kind == ItemWeapon || item->Kind == ItemArmor)) {
      std::string delta = gs.EquipDelta(*item);
      if (!delta.empty()) row.note = delta + " if equipped";
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<webGround> groundOf(const GameState& gs) {
  std::vector<webGround> out;
  for (Int idx : gs.GroundItemIndices()) {
    if (out.size() == kMaxLetters) break;
    out.push_back({letterAt(out.size()), gs.GroundItemLabel(idx), gs.GroundItemIsCorpse(idx)});
  }
  return out;
}

bool onAltarOf(const GameState& gs) {
  const Player& p = gs.Player;
  return gs.CurrentLevel.InBounds(p.X, p.Y) && gs.CurrentLevel.At(p.X, p.Y) == ALTAR;
}

// Raw slot order, so that the letters match the offering prompt.
std::vector<webGround> corpsesOf(const GameState& gs) {
  std::vector<webGround> out;
  const auto& inv = gs.Player.Inventory;
  if (!inv) return out;
  for (Int slot : gs.CorpseSlots()) {
    if (out.size() == kMaxLetters) break;
    const ItemRef& item = inv->Slots[slot];
    if (!item) continue;
    out.push_back({letterAt(out.size()), item->DisplayName(), true});
  }
  return out;
}

webQuest questOf(const GameState& gs) {
  webQuest out;
  out.title = gs.Quest.Title;
  out.itemName = gs.Quest.ItemName;
  if (!gs.Quest.Intro.empty()) out.intro = gs.Quest.Intro;
  out.occupationLine = gs.OccupationLine;
  return out;
}

// The flight as far as the player watches it: it stops at the first cell out of view.
std::optional<webThrow> throwOf(const ThrowPath& t, const Sight& sight) {
  webThrow out;
  for (const Position& p : t.Tiles) {
    if (!sight.inView(p)) break;
    out.path.push_back(posOf(p));
  }
  if (out.path.empty()) return std::nullopt;
  out.glyph = glyphText(t.ItemGlyph != 0 ? t.ItemGlyph : t.Glyph);
  out.name = t.Name;
  return out;
}

std::vector<webScoreEntry> rowsOf(const std::vector<ScoreEntry>& board) {
  std::vector<webScoreEntry> out;
  out.reserve(board.size());
  for (const ScoreEntry& e : board) out.push_back(webScoreRow(e));
  return out;
}

std::string encodeGuarded(GameState& gs, Int frameNumber, const std::vector<ScoreEntry>* board, Int rank) {
  try {
    webFrame f = buildWebFrame(gs, frameNumber);
    if (board && !board->empty() && (gs.IsGameOver() || gs.IsVictory())) {
      f.score = webScore{rank, rowsOf(*board)};
    }
    return encodeWebFrame(f);
  } catch (const std::exception&) {
    return std::string(kFrameEncodeFailed);
  }
}

}  // namespace

webFrame buildWebFrame(GameState& gs, Int frameNumber) {
  webFrame f;
  f.frameNumber = frameNumber;
  const Level& lv = gs.CurrentLevel;
  // Sight first: everything else on the level is filtered by it.
  f.visibility = visibilityOf(gs, lv.Width(), lv.Height());
  const Sight sight(f.visibility);
  f.level = levelOf(lv, sight);
  f.player = playerOf(gs.Player);
  f.entities = entitiesOf(lv, sight);
  f.hud = hudOf(gs);
  f.inventory = inventoryOf(gs);
  f.ground = groundOf(gs);
  f.onAltar = onAltarOf(gs);
  f.corpses = corpsesOf(gs);
  f.quest = questOf(gs);
  f.throwPath = throwOf(gs.lastThrow, sight);
  for (const AttackEvent& a : gs.lastAttacks) {
    if (sight.inView(a.From) && sight.inView(a.To)) f.attacks.push_back({posOf(a.From), posOf(a.To), a.Hit});
  }
  for (const FireBurst& b : gs.lastFire) {
    if (sight.inView(b.Center)) f.fire.push_back({posOf(b.Center), b.Radius});
  }
  for (const LogEntry& e : gs.RecentEntries(5)) f.messages.push_back(e.Display());
  f.sounds = gs.TakeSoundNames();
  f.state = {gs.IsGameOver() || gs.IsVictory(), gs.IsVictory(), gs.DeathCause(), std::to_string(gs.runSeed),
             gs.seeded};
  f.type = "frame";
  f.version = 1;
  return f;
}

std::string WebFrameJSON(GameState& gs, Int frameNumber) { return encodeGuarded(gs, frameNumber, nullptr, 0); }

std::string WebFrameJSONWithScores(GameState& gs, Int frameNumber, const std::vector<ScoreEntry>& board,
                                   Int rank) {
  return encodeGuarded(gs, frameNumber, &board, rank);
}

}  // namespace tirn
