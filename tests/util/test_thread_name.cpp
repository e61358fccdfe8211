#include "util/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace tirn {
namespace {

std::string nameOfThisThread() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// The kernel refuses names over 15 bytes outright; a long name must be cut, not lost. A
// thread named once keeps its first name.
TEST(ThreadName, LongNamesAreCutAndOnceNamesTheThreadOnlyOnce) {
  std::string got, gotOnce;
  std::thread([&] {
    NameThisThread("a-name-longer-than-fifteen");
    got = nameOfThisThread();
    NameThisThreadOnce("first");
    NameThisThreadOnce("second");
    gotOnce = nameOfThisThread();
  }).join();
  EXPECT_EQ(got, "a-name-longer-t");
  EXPECT_EQ(gotOnce, "first");
}

}  // namespace
}  // namespace tirn
