#include "util/logger.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace tirn {
namespace {
std::mutex logMutex;
}

std::string LogTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

void LogLine(std::string_view text) {
  std::string line = LogTimestamp();
  line.append(text);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::lock_guard<std::mutex> lock(logMutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Fatal(std::string_view text) {
  LogLine(text);
  // Other threads (a server's listeners, the pools) may still be running and using static
  // objects, so the process ends without destroying them: quick_exit runs only the hooks
  // registered for it (the terminal's restore) after every stream is flushed.
  std::fflush(nullptr);
  std::quick_exit(1);
}

}  // namespace tirn
