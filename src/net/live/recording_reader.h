#pragma once
// Reads a recording back: inflates the gzip file as it goes and hands out its records one by
// one. Reading stops at the first record that cannot be read whole (a short header, a length
// over 16 MiB, a short payload, an inflate error or a file that ends before its gzip end),
// and the reader tells where: every record before that point is handed out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tirn {

struct RecordedFrame {
  std::uint32_t seconds = 0;
  std::uint32_t micros = 0;
  std::string payload;
  double Time() const { return seconds + micros / 1e6; }
};

class RecordingReader {
 public:
  // Null with `error` set when the file cannot be opened.
  static std::unique_ptr<RecordingReader> Open(const std::string& path, std::string& error);
  // Reads compressed bytes held in memory.
  explicit RecordingReader(std::string compressed);
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  // The next whole record; false at the end of the recording or where it is damaged.
  bool Next(RecordedFrame& out);

  // After Next returned false: "" when the recording ended cleanly, else what was wrong.
  const std::string& Damage() const { return damage_; }
  // Seconds from the first record to the last one handed out.
  double Elapsed() const { return framesRead_ == 0 ? 0.0 : lastTime_ - firstTime_; }
  // "recording damaged at frame N (T s)": N the first record that could not be read
  // (counting from 1), T the time of the last one read.
  std::string DamageReport() const;

 private:
  RecordingReader();
  // Inflates more bytes into plain_; false when nothing more can come (end or damage).
  bool inflateMore();
  bool need(std::size_t bytes);

  struct Inflater;
  std::unique_ptr<Inflater> inf_;
  std::FILE* file_ = nullptr;
  std::string input_;  // compressed bytes not yet inflated
  std::size_t inputPos_ = 0;
  bool inputEnded_ = false;
  bool streamEnded_ = false;  // the gzip stream ended with its trailer checked
  std::string plain_;
  std::size_t plainPos_ = 0;
  std::string damage_;
  std::size_t framesRead_ = 0;
  double firstTime_ = 0;
  double lastTime_ = 0;
};

}  // namespace tirn
