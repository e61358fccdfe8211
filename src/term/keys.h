#pragma once
// Keys come from a byte stream: the local terminal, a telnet connection, or the rest of a
// key string handed to the keystroke controller. A ByteSource hands out raw bytes; a
// KeyReader buffers them (4096 bytes) and ReadKey folds the arrow-key escape sequences into
// the movement letters, so every front end sees the same key vocabulary.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tirn {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `cap` bytes into `buf`, waiting for at least one. Returns the count read,
  // 0 at end of input, or -1 on error.
  virtual long Read(char* buf, std::size_t cap) = 0;
  // Throws away input that has already arrived without waiting for more (keys typed
  // ahead). Sources with nothing queued outside the KeyReader's buffer do nothing.
  virtual void DiscardArrived() {}
};

// Reads a file descriptor (standard input for the local game), retrying interrupted reads.
// Keys typed ahead are flushed only when the descriptor is a terminal.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long Read(char* buf, std::size_t cap) override;
  void DiscardArrived() override;

 private:
  int fd_;
};

// Hands out the bytes of a fixed text, then reports end of input.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {}
  long Read(char* buf, std::size_t cap) override;

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

class KeyReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit KeyReader(ByteSource& src) : src_(&src) {}
  // Owns its source: KeyReader r(std::make_unique<StringSource>("jjq")).
  explicit KeyReader(std::unique_ptr<ByteSource> src) : owned_(std::move(src)), src_(owned_.get()) {}

  // The next byte (0..255), or -1 when the input ended or failed. After that every further
  // call returns -1 again without touching the source.
  int ReadByte();
  // Bytes read from the source but not yet handed out.
  std::size_t Buffered() const { return end_ - start_; }
  // Discards the buffered bytes and whatever the source already holds, without waiting.
  void DrainPending();
  // True once the input has ended or failed and every buffered byte was handed out; tells
  // a NUL key apart from the end of input.
  bool Ended() const { return done_ && start_ == end_; }

 private:
  bool fill();

  std::unique_ptr<ByteSource> owned_;
  ByteSource* src_;
  char buf_[kBufferSize];
  std::size_t start_ = 0, end_ = 0;
  bool done_ = false;
};

inline constexpr char32_t kKeyEsc = 27;

// One key: a byte's value, the arrows ESC [ A/B/C/D as 'k'/'j'/'l'/'h', or 0 when the input
// has ended. After an ESC that does not begin an arrow sequence the result is ESC and the
// bytes read after it are consumed.
char32_t ReadKey(KeyReader& in);

}  // namespace tirn
