/*
 * Parses a model file's text and checks it value by value while building the model.
 * decodeModelFile reads the key and hands the model to decodeModel, which calls decodePart for
 * each part; a group calls decodeModel again, so nesting is followed by recursion. The helpers
 * carry the path of the value they look at, and the first bad value throws BadValue with that
 * path. That exception stays inside: decodeModelFile turns it into error text and an empty entry.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "models/model_json.h"

namespace tirn::models {
namespace {

using nlohmann::json;

// A decoding failure: the path of the value in the file and what is wrong with it.
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw BadValue(path + ": " + what); }

// Builds the dotted path shown in errors; with the list indexes added by callers, a bad size reads
// "model.parts[2].dims[0]: want a number".
std::string join(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }

// The member for `key`, or null when it is missing or JSON null (both mean "absent").
const json* member(const json& obj, const char* key) {
  const json* v = findKey(obj, key);
  return v && !v->is_null() ? v : nullptr;
}

double number(const json& v, const std::string& path) {
  if (!v.is_number()) fail(path, "want a number");
  double d = v.get<double>();
  if (!std::isfinite(d)) fail(path, "number out of range");
  return d;
}

std::vector<double> numbers(const json& v, const std::string& path) {
  if (!v.is_array()) fail(path, "want a list of numbers");
  std::vector<double> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out.push_back(number(v[i], path + "[" + std::to_string(i) + "]"));
  return out;
}

template <std::size_t N>
std::array<double, N> fixedNumbers(const json& v, const std::string& path) {
  std::vector<double> list = numbers(v, path);
  // The count is checked before the copy, which would otherwise run past the end of the array when
  // the list is longer than N.
  if (list.size() != N) fail(path, "want " + std::to_string(N) + " numbers");
  std::array<double, N> out;
  std::copy(list.begin(), list.end(), out.begin());
  return out;
}

std::string text(const json& v, const std::string& path) {
  if (!v.is_string()) fail(path, "want a string");
  return v.get<std::string>();
}

bool flag(const json& v, const std::string& path) {
  if (!v.is_boolean()) fail(path, "want true or false");
  return v.get<bool>();
}

// The size is tested first so that s[0] exists. The cast matters because std::isxdigit is
// undefined for negative char values, which bytes above 127 can be.
bool isColour(const std::string& s) {
  return s.size() == 7 && s[0] == '#' &&
         std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// How many sizes each solid takes, as [least, most]; groups take none.
struct DimsCount {
  const char* shape;
  std::size_t least, most;
};
constexpr DimsCount kShapes[] = {
    {"box", 3, 7},    {"sphere", 1, 1}, {"cylinder", 3, 3}, {"cone", 2, 2}, {"torus", 2, 2},
    {"circle", 1, 1}, {"octa", 1, 1},   {"dodeca", 1, 1},   {"group", 0, 0},
};

constexpr const char* kRoles[] = {"liquid", "hinge", "glow", "flame"};

// Declared ahead because decodePart and decodeModel call each other.
Model decodeModel(const json& v, const std::string& path);

double unitInterval(const json& v, const std::string& path) {
  double d = number(v, path);
  if (d < 0 || d > 1) fail(path, "want a number from 0 to 1");
  return d;
}

Part decodePart(const json& v, const std::string& path) {
  if (!v.is_object()) fail(path, "want an object");
  Part p;
  const json* shape = member(v, "shape");
  if (!shape) fail(join(path, "shape"), "missing");
  p.shape = text(*shape, join(path, "shape"));
  auto known = std::find_if(std::begin(kShapes), std::end(kShapes), [&](const DimsCount& s) { return p.shape == s.shape; });
  if (known == std::end(kShapes)) fail(join(path, "shape"), "unknown shape \"" + p.shape + "\"");
  const bool group = p.shape == "group";

  // A null `dims` reads as absent here, so a group may carry the null that writeModel gives it.
  if (const json* d = member(v, "dims")) {
    if (group) fail(join(path, "dims"), "a group takes no sizes");
    p.dims = numbers(*d, join(path, "dims"));
    // A box with 8 sizes fails with "want 3 to 7 numbers for a box", a cone with 3 sizes with
    // "want 2 numbers for a cone".
    if (p.dims->size() < known->least || p.dims->size() > known->most) {
      std::string want = known->least == known->most ? std::to_string(known->least)
                                                     : std::to_string(known->least) + " to " + std::to_string(known->most);
      fail(join(path, "dims"), "want " + want + " numbers for a " + p.shape);
    }
    for (double d : *p.dims) {
      if (d < 0) fail(join(path, "dims"), "sizes cannot be negative");
    }
  } else if (!group) {
    fail(join(path, "dims"), "missing");
  }

  if (const json* c = member(v, "color")) p.color = text(*c, join(path, "color"));
  // A missing colour leaves the string empty, which suits a group but fails isColour for a solid,
  // so a solid's colour is required without a separate test.
  if (group ? !p.color.empty() : !isColour(p.color)) {
    fail(join(path, "color"), group ? "a group has no colour" : "want \"#\" and six hexadecimal digits");
  }
  if (const json* r = member(v, "rough")) p.rough = unitInterval(*r, join(path, "rough"));
  if (const json* m = member(v, "metal")) p.metal = unitInterval(*m, join(path, "metal"));
  if (const json* e = member(v, "emissive")) {
    p.emissive = text(*e, join(path, "emissive"));
    // An empty string is accepted and means the same as leaving the key out.
    if (!p.emissive.empty() && !isColour(p.emissive)) fail(join(path, "emissive"), "want \"#\" and six hexadecimal digits");
  }
  if (const json* e = member(v, "emissiveInt")) {
    p.emissiveInt = number(*e, join(path, "emissiveInt"));
    if (*p.emissiveInt < 0) fail(join(path, "emissiveInt"), "cannot be negative");
  }
  if (const json* u = member(v, "unlit")) p.unlit = flag(*u, join(path, "unlit"));
  if (const json* w = member(v, "wood")) p.wood = flag(*w, join(path, "wood"));
  if (const json* o = member(v, "opacity")) p.opacity = unitInterval(*o, join(path, "opacity"));
  if (const json* d = member(v, "double")) p.doubleSided = flag(*d, join(path, "double"));
  if (const json* s = member(v, "seg")) {
    // 8.0 is refused because the parser holds it as a floating-point number. A value just above
    // the signed 64-bit range, such as 9223372036854775808, turns negative in the conversion and
    // is refused too.
    if (!s->is_number_integer() || s->get<std::int64_t>() < 0) fail(join(path, "seg"), "want a whole number, 0 or more");
    p.seg = s->get<std::int64_t>();
  }
  if (const json* a = member(v, "sphereArc")) p.sphereArc = fixedNumbers<4>(*a, join(path, "sphereArc"));
  // Without this key the part stays at 0, 0, 0, whereas a missing `rot` or `scale` stays unset.
  if (const json* q = member(v, "pos")) p.pos = fixedNumbers<3>(*q, join(path, "pos"));
  if (const json* r = member(v, "rot")) p.rot = fixedNumbers<3>(*r, join(path, "rot"));
  if (const json* s = member(v, "scale")) p.scale = fixedNumbers<3>(*s, join(path, "scale"));
  if (const json* r = member(v, "role")) {
    p.role = text(*r, join(path, "role"));
    if (!p.role.empty() && std::find(std::begin(kRoles), std::end(kRoles), p.role) == std::end(kRoles)) {
      fail(join(path, "role"), "unknown role \"" + p.role + "\"");
    }
  }
  if (const json* c = member(v, "child")) {
    if (!group) fail(join(path, "child"), "only a group holds a nested model");
    p.child = decodeModel(*c, join(path, "child"));
  } else if (group) {
    fail(join(path, "child"), "a group needs a nested model");
  }
  return p;
}

Model decodeModel(const json& v, const std::string& path) {
  if (!v.is_object()) fail(path, "want an object");
  Model m;
  const json* parts = member(v, "parts");
  // An empty list passes, so a model may have no parts.
  if (!parts || !parts->is_array()) fail(join(path, "parts"), "want a list of parts");
  m.parts.reserve(parts->size());
  for (std::size_t i = 0; i < parts->size(); ++i) {
    m.parts.push_back(decodePart((*parts)[i], join(path, "parts") + "[" + std::to_string(i) + "]"));
  }
  if (const json* r = member(v, "rot")) m.rot = fixedNumbers<3>(*r, join(path, "rot"));
  return m;
}

}  // namespace

DecodedModelFile decodeModelFile(std::string_view bytes) {
  DecodedModelFile out;
  json doc;
  try {
    // Text that does not parse is reported apart from bad values, with the parser's own message.
    doc = json::parse(bytes);
  } catch (const json::exception& e) {
    out.error = std::string("not JSON: ") + e.what();
    return out;
  }
  try {
    if (!doc.is_object()) fail("file", "want an object");
    const json* key = member(doc, "key");
    if (!key) fail("key", "missing");
    out.entry.key = text(*key, "key");
    if (out.entry.key.empty()) fail("key", "empty");
    const json* model = member(doc, "model");
    if (!model) fail("model", "missing");
    out.entry.model = decodeModel(*model, "model");
  } catch (const BadValue& e) {
    // The key is stored before the model is decoded, so a bad model would otherwise leave a
    // half-filled entry.
    out.entry = {};
    out.error = e.what();
  }
  return out;
}

}  // namespace tirn::models
