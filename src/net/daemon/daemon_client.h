#pragma once
// The client side of the daemon's control protocol: one request, one reply.
#include <string>

namespace tirn {

struct DaemonReplyResult {
  std::string reply;  // the reply's lines, each followed by "\n", without the end marker
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Connects to the daemon at sockPath, sends the request line and reads the reply up to the
// end marker. A stream that ends before the marker is not an error: the lines read so far
// are the reply.
DaemonReplyResult Request(const std::string& sockPath, const std::string& request);

}  // namespace tirn
