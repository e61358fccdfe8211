#pragma once
// Names for the process's threads, as `top -H`, `ps -L` and debuggers show them, so an
// operator can tell the server's event loops from its background writers.
#include <string_view>

namespace tirn {

// Names the calling thread; Linux keeps the first 15 bytes.
void NameThisThread(std::string_view name);

// The same, done once per thread: for tasks on pools whose threads start out of our hands.
void NameThisThreadOnce(std::string_view name);

}  // namespace tirn
