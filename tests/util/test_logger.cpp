#include "util/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tirn {
namespace {

// A fatal error may come while server threads still use static objects (an event loop, a
// pool), so Fatal must end the process without destroying them. The guard's destructor
// would turn the exit status into 3 if static destructors ran.
TEST(FatalDeathTest, LogsAndExitsWithStatusOneWithoutDestroyingStatics) {
  EXPECT_EXIT(
      {
        struct ExitsWithThree {
          ~ExitsWithThree() { std::_Exit(3); }
        };
        static ExitsWithThree guard;
        (void)guard;
        Fatal("web server error: no-port");
      },
      ::testing::ExitedWithCode(1), "web server error: no-port");
}

}  // namespace
}  // namespace tirn
