#pragma once
// The raw table the build generates from the assets folder (see cmake/EmbedAssets.cmake).
#include <cstddef>

namespace tirn::assets {

struct EmbeddedFile {
  const char* path;   // relative to the assets folder, '/'-separated
  const char* begin;
  const char* end;
};

extern const EmbeddedFile kEmbeddedFiles[];  // ends with an all-null entry
extern const std::size_t kEmbeddedFileCount;

}  // namespace tirn::assets
