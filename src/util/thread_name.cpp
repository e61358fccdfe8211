/*
 * Sets the calling thread's kernel-visible name, either on every call or once per thread.
 */
#include "util/thread_name.h"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace tirn {

void NameThisThread(std::string_view name) {
  constexpr std::size_t kMaxName = 15;  // the kernel's limit, without the final NUL
  // The copy supplies the final NUL, which a string_view need not have.
  const std::string kept(name.substr(0, std::min(name.size(), kMaxName)));
  pthread_setname_np(pthread_self(), kept.c_str());
}

void NameThisThreadOnce(std::string_view name) {
  thread_local bool named = false;
  if (named) return;
  named = true;
  NameThisThread(name);
}

}  // namespace tirn
