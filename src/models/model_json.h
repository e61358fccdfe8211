#pragma once
// Reading model files and writing models as JSON text.
#include <string>
#include <string_view>

#include "game/files/json_file.h"
#include "models/model.h"

namespace tirn::models {

struct DecodedModelFile {
  ModelFileEntry entry;
  std::string error;  // set when the text is not a valid model file
};

// Decodes a model file: {"key": text, "model": Model}. Keys match without regard to case,
// unknown keys are ignored and null counts as absent. The shapes of values are checked (a
// known shape name, sizes that fit the shape, "#rrggbb" colours, three numbers for positions,
// a group with a nested model), so that a renderer can trust what it is handed.
DecodedModelFile decodeModelFile(std::string_view text);

// Writes a model: parts' keys in their fixed order, absent settings left out, a group's
// `dims` as null and its `color` as "".
void writeModel(JSONWriter& out, const Model& model);

}  // namespace tirn::models
