#pragma once
// Keys come from a byte stream: the local terminal, a telnet connection, or the rest of a
// key string handed to the keystroke controller. A ByteSource hands out raw bytes; a
// KeyReader buffers them (4096 bytes) and ReadKey folds the arrow-key escape sequences into
// the movement letters, so every front end sees the same key vocabulary.
#include <chrono>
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
  // True when a Read would find a byte (or the end of input) within `wait`. Sources whose
  // bytes are all there from the start (key strings, files) never have to wait.
  virtual bool WaitReadable(std::chrono::milliseconds /*wait*/) { return true; }
};

// Reads a file descriptor (standard input for the local game), retrying interrupted reads.
// Keys typed ahead are flushed, and a lone Esc is told apart by waiting, only when the
// descriptor is a terminal. When `wakeFd` becomes readable (the terminal's window changed)
// it is emptied and the read hands out kKeyRedraw, so the screen is drawn again at once.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd, int wakeFd = -1);
  long Read(char* buf, std::size_t cap) override;
  void DiscardArrived() override;
  bool WaitReadable(std::chrono::milliseconds wait) override;

 private:
  int fd_;
  int wakeFd_;
  bool terminal_;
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
  // True when ReadByte would return within `wait`: a byte is buffered, the input has
  // ended, or the source has something by then.
  bool WaitByte(std::chrono::milliseconds wait);

 private:
  bool fill();

  std::unique_ptr<ByteSource> owned_;
  ByteSource* src_;
  char buf_[kBufferSize];
  std::size_t start_ = 0, end_ = 0;
  bool done_ = false;
};

inline constexpr char32_t kKeyEsc = 27;
// Ctrl-L: draw the screen again. Window size changes arrive as this key too.
inline constexpr char32_t kKeyRedraw = 12;

// How long an ESC waits for the rest of an arrow sequence. Terminals send a sequence in one
// burst, so a lone Esc key acts after this pause instead of taking the next key typed.
inline constexpr std::chrono::milliseconds kEscWait{50};

// One key: a byte's value, the arrows ESC [ A/B/C/D as 'k'/'j'/'l'/'h', or 0 when the input
// has ended. After an ESC that does not begin an arrow sequence the result is ESC and the
// bytes read after it are consumed; when nothing follows within kEscWait, the ESC is
// returned at once and the next byte stays for the next key.
char32_t ReadKey(KeyReader& in);

}  // namespace tirn
