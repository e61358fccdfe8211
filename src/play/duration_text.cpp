/*
 * Prints a nonzero duration in the largest unit, up to seconds, that keeps the whole part at least
 * 1, without rounding.
 */
#include "play/duration_text.h"

#include <cinttypes>
#include <cstdio>

namespace tirn {
namespace {

// whole.frac with `digits` fraction digits, trailing zeros (and a bare point) removed.
std::string fixed(std::int64_t n, std::int64_t unit, int digits, const char* suffix) {
  std::int64_t whole = n / unit;
  std::int64_t frac = n % unit;
  char buf[64];
  // Zero padding keeps the place value: 1050 ns leaves frac 50, printed as 1.050 and trimmed to
  // 1.05.
  std::snprintf(buf, sizeof buf, "%" PRId64 ".%0*" PRId64, whole, digits, frac);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  // The point stops the loop above, so 10.000 ends as 10.
  if (s.back() == '.') s.pop_back();
  return s + suffix;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  std::string sign;
  if (n < 0) {
    sign = "-";
    n = -n;
  }
  if (n < 1'000) return sign + std::to_string(n) + "ns";
  if (n < 1'000'000) return sign + fixed(n, 1'000, 3, "µs");
  if (n < 1'000'000'000) return sign + fixed(n, 1'000'000, 6, "ms");
  return sign + fixed(n, 1'000'000'000, 9, "s");
}

}  // namespace tirn
