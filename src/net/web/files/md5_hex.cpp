// libcrypto marks its plain digest functions as superseded by the EVP interface; that one
// however drags the whole provider machinery into the program and its start-up.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/web/files/md5_hex.h"

#include <openssl/md5.h>

namespace tirn::web {

Md5Hex::Md5Hex() : ctx_(std::make_unique<MD5state_st>()) { MD5_Init(ctx_.get()); }

Md5Hex::~Md5Hex() = default;

void Md5Hex::Update(const void* data, std::size_t size) { MD5_Update(ctx_.get(), data, size); }

std::string Md5Hex::Finish() {
  unsigned char md[MD5_DIGEST_LENGTH];
  MD5_Final(md, ctx_.get());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * MD5_DIGEST_LENGTH);
  for (unsigned char b : md) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::string Md5HexOf(std::string_view bytes) {
  Md5Hex digest;
  digest.Update(bytes.data(), bytes.size());
  return digest.Finish();
}

}  // namespace tirn::web
