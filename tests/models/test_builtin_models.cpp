#include "models/builtin.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tirn::models {
namespace {

TEST(BuiltinModels, TextureParametersHoldTheStoneLook) {
  const auto params = nlohmann::json::parse(TextureJSON());
  const std::pair<const char*, double> want[] = {
      {"noiseFreq", 6},   {"noiseFreq2", 22},  {"grainContrast", 2.15}, {"posterize", 3},  {"wallDark", 0.76},
      {"wallLite", 1.54}, {"blockVary", 0.2}, {"hueJitter", 0.09},     {"mortar", 0.02}, {"mortarDark", 0.4},
  };
  EXPECT_EQ(params.size(), std::size(want));
  for (const auto& [key, value] : want) EXPECT_DOUBLE_EQ(params.value(key, -1.0), value) << key;
}

TEST(BuiltinModels, LoadOnce) {
  EXPECT_EQ(BuiltinCatalogue().error(), "");
  EXPECT_EQ(&BuiltinCatalogue(), &BuiltinCatalogue());
  EXPECT_EQ(JSON().error, "");
}

}  // namespace
}  // namespace tirn::models
