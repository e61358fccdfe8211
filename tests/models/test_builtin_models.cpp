/*
 * Checks the built-in models for exact keys, document order, part roles, overall size and texture
 * numbers. The data comes from category(), JSON() and TextureJSON() and is compared with tables
 * and limits written here, so adding, renaming or removing a model means changing the first table
 * and its total. Role counts walk the parts through eachPart, nested groups included. Size checks
 * go through reachOf, where GatherReach carries rotation, position and scale down the part tree
 * and widens one box by what halfSize reports. The tests share no state and can run in any order.
 */
#include "models/builtin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

namespace tirn::models {
namespace {

TEST(BuiltinModels, EveryCategoryHoldsExactlyItsKeys) {
  // A failed load leaves the categories empty, so stopping here shows the load error itself
  // instead of ten mismatched key sets.
  ASSERT_EQ(BuiltinCatalogue().error(), "");
  const std::pair<const char*, std::set<std::string>> want[] = {
      {"armor", {"chain", "leather", "plate", "ring"}},
      {"curios", {"bag", "bowl", "clay", "hide", "hoop", "kindling", "locket", "sack", "tongs", "trinket"}},
      {"features", {"2", "3", "6", "7", "9", "10", "11", "12", "13", "14"}},
      {"food", {"apple", "corpse", "ration"}},
      {"items", {"$", "*", "?", "&", "torch"}},
      {"monsters",
       {"bat", "feral cat", "feral cat:tame", "goblin", "green slime", "kobold", "ogre", "orc", "rat", "shopkeeper",
        "snake", "snapping turtle", "troll", "vault guardian", "wraith"}},
      {"player", {"base", "base:armed", "base:armored", "base:armored:armed"}},
      {"playerArmor", {"chain", "leather", "plate", "ring"}},
      {"potions", {"flask", "round", "tall"}},
      {"weapons",
       {"axe", "bottle", "crowbar", "crutch", "dagger", "hammer", "knife", "ladle", "mace", "pitchfork", "pole",
        "shovel", "spear", "staff", "sword"}},
  };
  // Counted from the loaded models, not from the table: 4+10+10+3+5+15+4+4+3+15 = 73.
  std::size_t total = 0;
  for (const auto& [name, keys] : want) {
    CategoryResult cat = category(name);
    EXPECT_EQ(cat.error, "") << name;
    std::set<std::string> have;
    for (const auto& [key, model] : cat.models) {
      have.insert(key);
      EXPECT_FALSE(model.parts.empty()) << name << " " << key;
    }
    // Sets compare in sorted order, so the table may list "10" after "9". A missing key and an
    // extra one both fail.
    EXPECT_EQ(have, keys) << name;
    total += have.size();
  }
  EXPECT_EQ(total, 73u);
}

TEST(BuiltinModels, DocumentListsTheTenCategoriesInByteOrder) {
  DocumentResult doc = JSON();
  ASSERT_EQ(doc.error, "");
  // Parsed into an order-keeping object, so that the document's own order is what is checked.
  const auto parsed = nlohmann::ordered_json::parse(doc.body);
  std::vector<std::string> names;
  for (const auto& [name, models] : parsed.items()) {
    names.push_back(name);
    std::vector<std::string> keys;
    for (const auto& [key, model] : models.items()) keys.push_back(key);
    // Strings compare byte by byte: "10" comes before "2", and "base:armed" before "base:armored".
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"armor", "curios", "features", "food", "items", "monsters", "player",
                                             "playerArmor", "potions", "weapons"}));
  EXPECT_EQ(JSON().body, doc.body);  // built anew, the same every time
  // Parsing turns the escape back into "&", so only the raw body can show it.
  EXPECT_NE(doc.body.find(R"("\u0026":{"parts")"), std::string::npos);  // the slime glob's key, escaped
}

// Every part of a model, nested groups included, with its role.
void eachPart(const Model& m, const std::function<void(const Part&)>& visit) {
  // Depth first, a group before its contents; a model without parts causes no visits.
  for (const Part& p : m.parts) {
    visit(p);
    if (p.child) eachPart(*p.child, visit);
  }
}

std::size_t countRole(const Model& m, const std::string& role) {
  std::size_t n = 0;
  eachPart(m, [&](const Part& p) { n += p.role == role; });
  return n;
}

TEST(BuiltinModels, RolesTheRendererActsOn) {
  // A local copy, because m, closed and open below are references into it.
  CategoryModels features = category("features").models;
  for (const char* door : {"11", "14"}) {
    const Model& m = features.at(door);
    auto hinge = std::find_if(m.parts.begin(), m.parts.end(), [](const Part& p) { return p.role == "hinge"; });
    ASSERT_NE(hinge, m.parts.end()) << door;
    EXPECT_EQ(hinge->shape, "group") << door;
    EXPECT_TRUE(hinge->child && !hinge->child->parts.empty()) << door;
  }
  // The open door is the closed door with its panel swung about the hinge.
  const Part& closed = *std::find_if(features.at("11").parts.begin(), features.at("11").parts.end(),
                                     [](const Part& p) { return p.role == "hinge"; });
  // Dereferenced without a check against end(): the ASSERT_NE in the loop above has already ended
  // the test if either door lacks a hinge.
  const Part& open = *std::find_if(features.at("14").parts.begin(), features.at("14").parts.end(),
                                   [](const Part& p) { return p.role == "hinge"; });
  EXPECT_EQ(closed.child, open.child);
  EXPECT_FALSE(closed.rot.has_value());
  ASSERT_TRUE(open.rot.has_value());
  // The angle is in radians about the vertical axis, so the door stands open by more than about 57
  // degrees, to either side.
  EXPECT_GT(std::fabs((*open.rot)[1]), 1.0);

  for (const auto& [key, model] : category("potions").models) EXPECT_GT(countRole(model, "liquid"), 0u) << key;
  EXPECT_GT(countRole(category("monsters").models.at("vault guardian"), "glow"), 0u);
}

// Where a model reaches: the bounds of its parts' centres widened by each part's size.
struct Reach {
  // Starts inside out, so the first part measured replaces both ends.
  double lo[3] = {1e9, 1e9, 1e9};
  double hi[3] = {-1e9, -1e9, -1e9};
};

using Mat = std::array<std::array<double, 3>, 3>;

// Applied to a column vector, the product turns by b first and then by a.
Mat mul(const Mat& a, const Mat& b) {
  Mat m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

// The renderer's rotation order: the matrix Rx * Ry * Rz.
Mat euler(const Vec3& r) {
  const double cx = std::cos(r[0]), sx = std::sin(r[0]), cy = std::cos(r[1]), sy = std::sin(r[1]),
               cz = std::cos(r[2]), sz = std::sin(r[2]);
  Mat x{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
  Mat y{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
  Mat z{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
  // A point is turned about z, then y, then x. With r = {0, pi/2, 0}, the point (1, 0, 0) lands on
  // (0, 0, -1).
  return mul(mul(x, y), z);
}

// Half the size of a part along its own axes, before it is turned.
Vec3 halfSize(const Part& p) {
  // Without sizes only the part's centre counts towards the reach.
  if (!p.dims || p.dims->empty()) return {0, 0, 0};
  const auto& d = *p.dims;
  // A box has 3 to 7 sizes; the optional ones compete with the width (3 and 5) and the depth (4
  // and 6), and the largest wins. {0.2, 0.4, 0.1, 0.3} gives {0.15, 0.2, 0.05}.
  if (p.shape == "box") return {std::max({d[0], d.size() > 3 ? d[3] : 0, d.size() > 5 ? d[5] : 0}) / 2, d[1] / 2,
                                std::max({d[2], d.size() > 4 ? d[4] : 0, d.size() > 6 ? d[6] : 0}) / 2};
  if (p.shape == "cylinder") return {std::max(d[0], d[1]), d[2] / 2, std::max(d[0], d[1])};
  if (p.shape == "cone") return {d[0], d[1] / 2, d[0]};
  // The ring lies in the x-y plane: {0.3, 0.05} reaches 0.35 along x and y, and 0.05 along z.
  if (p.shape == "torus") return {d[0] + d[1], d[0] + d[1], d[1]};
  if (p.shape == "circle") return {d[0], d[0], 0};
  return {d[0], d[0], d[0]};
}

// A part's own scale is taken as its largest factor on every axis: a little generous, never short.
void GatherReach(const Model& m, const Mat& turn, const Vec3& origin, double scale, Reach& r) {
  for (const Part& p : m.parts) {
    Vec3 at = origin;
    // The position is in the parent's frame, so it takes the parent's turn and scale, not the
    // part's own.
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) at[i] += scale * turn[i][k] * p.pos[k];
    const Mat partTurn = p.rot ? mul(turn, euler(*p.rot)) : turn;
    const double partScale = scale * (p.scale ? std::max({(*p.scale)[0], (*p.scale)[1], (*p.scale)[2]}) : 1);
    if (p.child) {
      // GatherReach does not apply m.rot itself; whoever calls it multiplies that rotation into
      // turn, here and in reachOf.
      GatherReach(*p.child, p.child->rot ? mul(partTurn, euler(*p.child->rot)) : partTurn, at, partScale, r);
      continue;
    }
    const Vec3 half = halfSize(p);
    for (int i = 0; i < 3; ++i) {
      double extent = 0;
      // The absolute values give the half-width of the turned box along axis i. Half sizes {0.5,
      // 0.1, 0.1} turned 45 degrees about z reach 0.707 * 0.5 + 0.707 * 0.1, about 0.42, along x.
      for (int k = 0; k < 3; ++k) extent += std::fabs(partTurn[i][k]) * partScale * half[k];
      r.lo[i] = std::min(r.lo[i], at[i] - extent);
      r.hi[i] = std::max(r.hi[i], at[i] + extent);
    }
  }
}

Reach reachOf(const Model& m) {
  Reach r;
  const Mat none{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  GatherReach(m, m.rot ? euler(*m.rot) : none, {0, 0, 0}, 1, r);
  return r;
}

TEST(BuiltinModels, ModelsStayNearTheirTileAndCreaturesAreSizedByKind) {
  // A misplaced decimal point sends a part far off its tile.
  for (const char* name : kCategories) {
    for (const auto& [key, model] : category(name).models) {
      Reach r = reachOf(model);
      EXPECT_GE(r.lo[0], -1.0) << name << " " << key;
      EXPECT_LE(r.hi[0], 1.0) << name << " " << key;
      EXPECT_GE(r.lo[2], -1.0) << name << " " << key;
      EXPECT_LE(r.hi[2], 1.0) << name << " " << key;
      EXPECT_GE(r.lo[1], -1.0) << name << " " << key;
      EXPECT_LE(r.hi[1], 1.6) << name << " " << key;
    }
  }
  // From the smallest to the tallest: what the player must tell apart at a glance.
  CategoryModels monsters = category("monsters").models;
  const double rat = reachOf(monsters.at("rat")).hi[1];
  const double cat = reachOf(monsters.at("feral cat")).hi[1];
  const double goblin = reachOf(monsters.at("goblin")).hi[1];
  const double player = reachOf(category("player").models.at("base")).hi[1];
  const double ogre = reachOf(monsters.at("ogre")).hi[1];
  const double troll = reachOf(monsters.at("troll")).hi[1];
  EXPECT_LT(rat, 0.35);
  EXPECT_LT(rat, cat);
  EXPECT_LT(cat, goblin);
  EXPECT_LT(goblin, player);
  EXPECT_LT(player, ogre);
  // The one step in this chain that allows equal heights.
  EXPECT_LE(ogre, troll);
  EXPECT_GT(troll, 1.2);
}

TEST(BuiltinModels, TextureParametersHoldTheStoneLook) {
  const auto params = nlohmann::json::parse(TextureJSON());
  const std::pair<const char*, double> want[] = {
      {"noiseFreq", 6},   {"noiseFreq2", 22},  {"grainContrast", 2.15}, {"posterize", 3},  {"wallDark", 0.76},
      {"wallLite", 1.54}, {"blockVary", 0.2}, {"hueJitter", 0.09},     {"mortar", 0.02}, {"mortarDark", 0.4},
  };
  EXPECT_EQ(params.size(), std::size(want));
  // A missing key reads as -1, which no wanted value equals; with the size check above, the key
  // set must match exactly.
  for (const auto& [key, value] : want) EXPECT_DOUBLE_EQ(params.value(key, -1.0), value) << key;
}

}  // namespace
}  // namespace tirn::models
