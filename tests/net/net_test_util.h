#pragma once
// Helpers shared by the socket tests: a temporary directory and reading a stream to its end.
#include <stdlib.h>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <filesystem>
#include <string>

namespace tirn::testing {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tirn-net-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Everything the peer sends until it closes, or until `stop` returns true for what has
// arrived so far.
template <typename Socket, typename Stop>
std::string readUntil(Socket& s, Stop stop) {
  std::string got;
  char buf[4096];
  while (!stop(got)) {
    boost::system::error_code ec;
    std::size_t n = s.read_some(boost::asio::buffer(buf), ec);
    if (ec) break;
    got.append(buf, n);
  }
  return got;
}

template <typename Socket>
std::string readAll(Socket& s) {
  return readUntil(s, [](const std::string&) { return false; });
}

}  // namespace tirn::testing
