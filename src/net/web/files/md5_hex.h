#pragma once
// MD5 digests as lower-case hex. They only name versions of files (cache tags, download
// checksums); nothing relies on them resisting collisions. Built on libcrypto's plain MD5
// functions, which bring in no more of the library than the digest itself.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct MD5state_st;

namespace tirn::web {

// A digest fed in pieces.
class Md5Hex {
 public:
  Md5Hex();
  ~Md5Hex();
  Md5Hex(const Md5Hex&) = delete;
  Md5Hex& operator=(const Md5Hex&) = delete;

  void Update(const void* data, std::size_t size);
  std::string Finish();  // the digest of everything fed so far; feed nothing after it

 private:
  std::unique_ptr<MD5state_st> ctx_;
};

// The digest of one piece of memory.
std::string Md5HexOf(std::string_view bytes);

}  // namespace tirn::web
