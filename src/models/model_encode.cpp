/*
 * Writes a model as one JSON object by sending keys and values to the JSONWriter in a fixed
 * sequence. writeModel writes each part through writePart, which calls writeModel again for a
 * nested model. The writeIf overloads pick their test for absence by the type of the setting.
 */
#include "models/model_json.h"

namespace tirn::models {
namespace {

template <std::size_t N>
void writeNumbers(JSONWriter& out, const std::array<double, N>& values) {
  out.beginArray();
  for (double v : values) out.value(v);
  out.endArray();
}

// Optional settings: written only when present (a number or list), set (a flag) or not empty.
void writeIf(JSONWriter& out, const char* key, const std::optional<double>& v) {
  // Tests presence, not value: a `rough` of 0 is still written.
  if (!v) return;
  out.key(key);
  out.value(*v);
}

void writeIf(JSONWriter& out, const char* key, bool v) {
  if (!v) return;
  out.key(key);
  out.value(true);
}

void writeIf(JSONWriter& out, const char* key, const std::string& v) {
  if (v.empty()) return;
  out.key(key);
  out.value(v);
}

template <std::size_t N>
void writeIf(JSONWriter& out, const char* key, const std::optional<std::array<double, N>>& v) {
  if (!v) return;
  out.key(key);
  writeNumbers(out, *v);
}

void writePart(JSONWriter& out, const Part& p) {
  out.beginObject();
  out.key("shape");
  out.value(p.shape);
  out.key("dims");
  if (p.dims) {
    out.beginArray();
    for (double d : *p.dims) out.value(d);
    out.endArray();
  } else {
    out.null();
  }
  out.key("color");
  out.value(p.color);
  writeIf(out, "rough", p.rough);
  writeIf(out, "metal", p.metal);
  writeIf(out, "emissive", p.emissive);
  writeIf(out, "emissiveInt", p.emissiveInt);
  writeIf(out, "unlit", p.unlit);
  writeIf(out, "wood", p.wood);
  writeIf(out, "opacity", p.opacity);
  writeIf(out, "double", p.doubleSided);
  // Tested here because a writeIf call would pick the bool overload for an integer and write a
  // `seg` of 8 as true.
  if (p.seg != 0) {
    out.key("seg");
    out.value(p.seg);
  }
  writeIf(out, "sphereArc", p.sphereArc);
  // Written even at 0, 0, 0, unlike the optional `rot` and `scale`.
  out.key("pos");
  writeNumbers(out, p.pos);
  writeIf(out, "rot", p.rot);
  writeIf(out, "scale", p.scale);
  writeIf(out, "role", p.role);
  if (p.child) {
    out.key("child");
    writeModel(out, *p.child);
  }
  out.endObject();
}

}  // namespace

void writeModel(JSONWriter& out, const Model& model) {
  out.beginObject();
  out.key("parts");
  out.beginArray();
  for (const Part& p : model.parts) writePart(out, p);
  out.endArray();
  writeIf(out, "rot", model.rot);
  out.endObject();
}

}  // namespace tirn::models
