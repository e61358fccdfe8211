#pragma once
// The process log: one line per event on standard error, each starting with the local
// date and time as "YYYY/MM/DD HH:MM:SS ". Lines from several threads never interleave.
#include <cstdio>
#include <string>
#include <string_view>

namespace tirn {

void LogLine(std::string_view text);

// printf-style convenience: LogF("listening on %s", addr.c_str()).
template <typename... Args>
void LogF(const char* fmt, Args... args) {
  int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string buf(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  std::snprintf(buf.data(), buf.size() + 1, fmt, args...);
  LogLine(buf);
}

// Logs the line and ends the process with status 1. Output streams are flushed and the
// at_quick_exit hooks run (so a raw terminal is restored), but static objects are not
// destroyed: a fatal error may come while other threads still use them.
[[noreturn]] void Fatal(std::string_view text);

// The time stamp prefix of a log line for the current local time.
std::string LogTimestamp();

}  // namespace tirn
