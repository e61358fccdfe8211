#pragma once
// The program's version and the brand line every front end shows. They are set once, as the
// project version and stage in CMakeLists.txt; the build writes them into a generated
// source, so a new version rebuilds only that file and the built-in pages that show it.
#include <string_view>

namespace tirn {

extern const std::string_view kVersion;     // "0.1.0"
extern const std::string_view kBrandStage;  // "alpha v0.1.0": the stage and the version
extern const std::string_view kBrandLine;   // "TIRN alpha v0.1.0": product word, stage, version

}  // namespace tirn
