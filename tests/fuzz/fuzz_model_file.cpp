// libFuzzer target for the model catalogue loader: the fuzz input is one model file in a
// catalogue folder. Nothing throws; a catalogue that fails says why with the load error's
// prefix and serves no document; one that loads has a document that is valid JSON, and the
// model it holds reads back from its own JSON into the very same document.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "models/catalogue.h"
#include "models/fake_model_files.h"

namespace {

using tirn::models::Catalogue;
using tirn::models::DocumentResult;
using tirn::models::testing::FakeModelFiles;

DocumentResult load(const std::string& modelFile) {
  FakeModelFiles files;
  files.add("m/monsters/fuzz.json", modelFile).add("m/texture.json", "{}");
  Catalogue cat = Catalogue::Load(files, "m");
  DocumentResult doc = cat.JSON();
  if (cat.error().empty() != doc.error.empty()) __builtin_trap();
  if (!doc.error.empty() && (!doc.body.empty() || !doc.error.starts_with(tirn::models::kLoadErrorPrefix))) {
    __builtin_trap();
  }
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  DocumentResult doc;
  try {
    doc = load(text);
  } catch (...) {
    __builtin_trap();
  }
  if (!doc.error.empty()) return 0;

  nlohmann::json parsed = nlohmann::json::parse(doc.body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != std::size(tirn::models::kCategories)) {
    __builtin_trap();
  }
  // Every model of the document, written back as a model file, loads into the same document.
  for (auto& [key, model] : parsed["monsters"].items()) {
    nlohmann::json file = {{"key", key}, {"model", model}};
    DocumentResult again = load(file.dump());
    if (!again.error.empty() || again.body != doc.body) __builtin_trap();
  }
  return 0;
}
