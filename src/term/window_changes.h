#pragma once
// Window size changes of the local terminal (SIGWINCH), as a descriptor a key reader can
// wait on beside standard input.

namespace tirn {

// The read end of a pipe that gains a byte whenever the terminal's window changes size, or
// -1 when it cannot be set up. Installs the signal handler on the first call; later calls
// return the same descriptor. The reader empties the pipe itself.
int WatchWindowChanges();

}  // namespace tirn
