#include "app/modes.h"
#include "util/logger.h"

namespace tirn {

// Not built yet: say so plainly instead of pretending to run.
int RunDaemon(const Options&) { Fatal("the game daemon is not available yet in this build"); }

}  // namespace tirn
