#pragma once
// Durations in log lines are written as a number with its unit: "870ns", "12.5µs",
// "17.2ms", "1.5s" (the largest unit that keeps the number at 1 or more, trailing zeros
// dropped).
#include <chrono>
#include <string>

namespace tirn {

std::string DurationText(std::chrono::nanoseconds d);

}  // namespace tirn
