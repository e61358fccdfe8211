#include "models/model_json.h"

namespace tirn::models {
namespace {

template <std::size_t N>
void writeNumbers(JSONWriter& out, const std::array<double, N>& values) {
  out.beginArray();
  for (double v : values) out.value(v);
  out.endArray();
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
  if (p.rough) {
    out.key("rough");
    out.value(*p.rough);
  }
  if (p.metal) {
    out.key("metal");
    out.value(*p.metal);
  }
  if (!p.emissive.empty()) {
    out.key("emissive");
    out.value(p.emissive);
  }
  if (p.emissiveInt) {
    out.key("emissiveInt");
    out.value(*p.emissiveInt);
  }
  if (p.unlit) {
    out.key("unlit");
    out.value(true);
  }
  if (p.wood) {
    out.key("wood");
    out.value(true);
  }
  if (p.opacity) {
    out.key("opacity");
    out.value(*p.opacity);
  }
  if (p.doubleSided) {
    out.key("double");
    out.value(true);
  }
  if (p.seg != 0) {
    out.key("seg");
    out.value(p.seg);
  }
  if (p.sphereArc) {
    out.key("sphereArc");
    writeNumbers(out, *p.sphereArc);
  }
  out.key("pos");
  writeNumbers(out, p.pos);
  if (p.rot) {
    out.key("rot");
    writeNumbers(out, *p.rot);
  }
  if (p.scale) {
    out.key("scale");
    writeNumbers(out, *p.scale);
  }
  if (!p.role.empty()) {
    out.key("role");
    out.value(p.role);
  }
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
  if (model.rot) {
    out.key("rot");
    writeNumbers(out, *model.rot);
  }
  out.endObject();
}

}  // namespace tirn::models
