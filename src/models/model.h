#pragma once
// A 3D model as the browser builds it: a list of solid parts (boxes, spheres, cylinders, cones,
// tori, discs, low-poly balls and nested groups) with sizes, colours, surface settings and
// placement. Only primitive shapes and plain numbers, so that any renderer can draw it.
//
// Units are tiles; x is right, y up, z toward the viewer. Optional settings are held as
// "absent" (nullopt, false, 0 or "") and are then left out of the JSON text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tirn::models {

struct Part;

using Vec3 = std::array<double, 3>;

struct Model {
  std::vector<Part> parts;
  std::optional<Vec3> rot;  // radians about x, y, z, for the whole model

  bool operator==(const Model&) const;
};

// Fields in the order they are written.
struct Part {
  std::string shape;  // "box", "sphere", "cylinder", "cone", "torus", "circle", "octa", "dodeca", "group"
  // Sizes by shape: box w, h, d [, top w, top d, bottom w, bottom d]; sphere r; cylinder top r,
  // bottom r, h; cone r, h; torus r, tube r; circle r; octa and dodeca r. Null for groups.
  std::optional<std::vector<double>> dims;
  std::string color;  // "#rrggbb"; empty for groups
  std::optional<double> rough;
  std::optional<double> metal;
  std::string emissive;  // "#rrggbb" or empty
  std::optional<double> emissiveInt;
  bool unlit = false;
  bool wood = false;
  std::optional<double> opacity;
  bool doubleSided = false;  // the key "double"
  std::int64_t seg = 0;
  std::optional<std::array<double, 4>> sphereArc;  // horizontal start, length; vertical start, length
  Vec3 pos{};
  std::optional<Vec3> rot;
  std::optional<Vec3> scale;
  std::string role;  // "liquid", "hinge", "glow", "flame" or empty
  std::optional<Model> child;  // a group's nested model

  bool operator==(const Part&) const;
};

// Defaulted out of line: clang 14 crashes on the defaulted comparison of this recursive pair
// when it is defined inside the class.
inline bool Part::operator==(const Part&) const = default;
inline bool Model::operator==(const Model&) const = default;

// One model file: the model and the name it is known by within its category.
struct ModelFileEntry {
  std::string key;
  Model model;
};

}  // namespace tirn::models
