/*
 * Repeats write(2) until the whole buffer is out or an error other than EINTR ends it.
 */
#include "util/writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tirn {

WriteResult FdWriter::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {0, std::strerror(errno)};
    }
    // After a short write of 3 of 10 bytes, the next call offers the other 7.
    done += static_cast<std::size_t>(n);
  }
  return {bytes.size(), {}};
}

}  // namespace tirn
