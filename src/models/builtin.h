#pragma once
// The program's own model catalogue, read from the built-in file tree (assets/models/<category>/
// <file>.json, with the stone texture parameters in assets/models/texture.json). It is loaded
// once, on first use, and shared read-only by every caller and thread.
#include <string>
#include <string_view>

#include "models/catalogue.h"

namespace tirn::models {

// The built-in file tree seen from its "models" folder (kBuiltinRoot), as the loader reads it.
inline constexpr std::string_view kBuiltinRoot = "models";
const ModelFiles& BuiltinModelFiles();

// The built-in catalogue, loaded on the first call.
const Catalogue& BuiltinCatalogue();

// The body of "/models": the catalogue document (compact JSON, keys in byte order at both
// levels), built anew on each call. When the built-in data did not load, `body` is empty and
// `error` holds "models: loading embedded data: " and the cause; the route then answers with
// an error status and that text. With correct built-in data this cannot happen.
DocumentResult JSON();

// A fresh copy of one built-in category (empty when there is no such category, or with
// `error` set when the built-in data did not load).
CategoryResult category(std::string_view name);

// The body of "/texture": the stone texture parameters file exactly as built in, or "{}" when
// it cannot be read. Never fails.
std::string TextureJSON();

}  // namespace tirn::models
