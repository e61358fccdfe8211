#pragma once
// A browser frame as everyone who is sent it shares it: the JSON text, serialised once, and
// the same text as one gzip member, compressed at most once and only when someone takes it
// compressed (the player's connection, compressed watchers). Both are immutable shared
// strings, so every socket and the recording are handed the very same bytes.
#include <memory>
#include <mutex>
#include <string>

namespace tirn {

class EncodedFrame {
 public:
  using Bytes = std::shared_ptr<const std::string>;

  explicit EncodedFrame(Bytes text) : text_(std::move(text)) {}
  static std::shared_ptr<const EncodedFrame> Of(std::string text) {
    return std::make_shared<const EncodedFrame>(std::make_shared<const std::string>(std::move(text)));
  }

  const Bytes& Text() const { return text_; }
  // The text as one gzip member (web::gzipFrame), made by the first caller; later callers,
  // on any thread, get the same bytes. Null when compression failed.
  Bytes Gzip() const;
  // The bytes a compressed reader is sent: the gzip member, or the text when there is none.
  Bytes GzipOrText() const;

 private:
  Bytes text_;
  mutable std::once_flag compressed_;
  mutable Bytes gzip_;
};

using SharedEncodedFrame = std::shared_ptr<const EncodedFrame>;

// Whether the bytes are a gzip member rather than JSON text (which never starts with 1f 8b).
inline bool IsGzipMember(const std::string& bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

}  // namespace tirn
