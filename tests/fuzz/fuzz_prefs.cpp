// libFuzzer target for the preferences reader: the fuzz input is the preferences file.
// Reading never throws and gives one of the pick-up modes; that mode saved and read again
// is the same mode.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "game/files/prefs.h"

namespace {

std::string scratch(const char* name) {
  return (std::filesystem::temp_directory_path() / ("tirn-fuzz-prefs-" + std::to_string(::getpid()) + name)).string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string in = scratch(".in"), out = scratch(".out");
  if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  tirn::AutoPickupMode mode;
  try {
    mode = tirn::LoadPrefs(in);
  } catch (...) {
    __builtin_trap();
  }
  if (mode != tirn::AutoPickupOff && mode != tirn::AutoPickupNoCorpses && mode != tirn::AutoPickupWithCorpses) {
    __builtin_trap();
  }
  tirn::Prefs p;
  p.AutoPickup = mode;
  if (!p.Save(out).empty() || tirn::LoadPrefs(out) != mode) __builtin_trap();
  return 0;
}
