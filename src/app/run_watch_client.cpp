#include "app/modes.h"
#include "util/logger.h"

namespace tirn {

// Not built yet: say so plainly instead of pretending to run.
int RunWatchClient(const Options&) { Fatal("the spectator client is not available yet in this build"); }

}  // namespace tirn
