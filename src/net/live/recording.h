#pragma once
// Recordings of played games. A session hands each frame it sends to its Recording, which
// only copies it into a bounded queue; one writer thread of the Recorder drains every queue,
// compresses the records into the session's gzip file and flushes after each batch, so a file
// cut short still inflates up to its last batch. When a queue is full or the disk fails, the
// recording drops frames (one log line per recording says so) and the game goes on.
//
// The writer has one compressor for all recordings. Each batch is compressed on its own,
// primed with the recording's last few kilobytes as a dictionary, so a frame still refers
// back to the frames before it; a recording keeps only that tail, its CRC-32 and its length
// between batches instead of a whole compressor (about 130 KB).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/live/recording_files.h"

namespace tirn {

struct RecorderConfig {
  std::string saveDir = "tirn-saves";
  std::size_t keep = 20;  // recordings kept per name, the new one included; 0 records nothing
  // What one recording may hold between two drains; beyond either limit frames are dropped.
  std::size_t queueFrames = 1024;
  std::size_t queueBytes = std::size_t(8) << 20;
  // How often the writer drains the queues (closing a recording wakes it at once).
  std::chrono::milliseconds drainEvery{100};
  // A recording's frames wait up to this long for more before they are written, unless
  // batchBytes of them wait already: a batch of several frames compresses better, and costs
  // one dictionary, one set of code tables and one write instead of one each per key. Each
  // recording keeps its own schedule, so the writer's work stays spread over time. A crash
  // loses at most this much of a recording.
  std::chrono::milliseconds batchAge{1000};
  std::size_t batchBytes = std::size_t(64) << 10;
  // ISA-L's deflate level, 0 (fastest) to 3. Level 1 compresses a stream of web frames five
  // times faster than zlib's level 6, to files about twice as large.
  int level = 1;
  // How much of what a recording wrote last primes the compression of its next batch
  // (at most 32 KB, deflate's window). More finds more repeats in large frames and costs
  // this much memory per recording and its hashing per batch. A web frame is about 10 KB
  // and repeats much of the one before; a telnet key's bytes are a few hundred, and more
  // than the last few kilobytes of them shrink its file by about 2 %.
  std::size_t webHistoryBytes = std::size_t(16) << 10;
  std::size_t telnetHistoryBytes = std::size_t(4) << 10;
};

class Recorder;

class Recording {
 public:
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Queues one frame with the current time. Never waits for the disk; drops the frame when
  // the queue is full or the file has failed. Thread-safe.
  void Add(std::string_view frame);
  // The same for a frame already held as a shared text: queued without a copy.
  void Add(std::shared_ptr<const std::string> frame);
  // Ends the recording: the writer appends what is queued and the gzip trailer, then closes
  // the file. Later frames are ignored. Thread-safe; does not wait for the disk.
  void Close();

  const std::string& Path() const { return path_; }
  // Frames refused so far (queue full or file failed).
  std::uint64_t Dropped() const { return dropped_.load(); }

 private:
  friend class Recorder;
  struct Frame {
    std::uint32_t seconds;
    std::uint32_t micros;
    std::shared_ptr<const std::string> bytes;
  };
  Recording(std::weak_ptr<Recorder> recorder, std::string path, int fd, std::size_t maxFrames, std::size_t maxBytes,
            std::size_t historyBytes);
  void noteDropped();

  std::weak_ptr<Recorder> recorder_;
  const std::string path_;
  const std::size_t maxFrames_;
  const std::size_t maxBytes_;

  std::mutex mu_;  // guards queue_, queuedBytes_, firstQueued_ and closed_
  std::vector<Frame> queue_;
  std::size_t queuedBytes_ = 0;
  std::chrono::steady_clock::time_point firstQueued_;  // when the oldest queued frame came
  bool closed_ = false;
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<bool> dropLogged_{false};

  // The writer's own state, touched by the writer thread only.
  int fd_;
  bool headerWritten_ = false;
  std::uint32_t crc_ = 0;   // CRC-32 of everything compressed so far
  std::uint32_t size_ = 0;  // its length, modulo 2^32 as gzip keeps it
  std::string history_;     // its last bytes, the next batch's dictionary
  const std::size_t historyBytes_;  // how many of them are kept
};

class Recorder : public std::enable_shared_from_this<Recorder> {
 public:
  // Starts the writer thread. Writes past a file-size limit then fail with an error instead
  // of ending the process (SIGXFSZ is ignored).
  static std::shared_ptr<Recorder> Start(RecorderConfig cfg);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Begins the recording of a session of `name`: removes the name's oldest recordings beyond
  // the limit and creates the new file. Null (logged) when recording is off or the file
  // cannot be made; the game is played either way.
  std::shared_ptr<Recording> Open(const std::string& name, RecordingKind kind);

  // Closes every open recording, each with its trailer, and waits (at most `wait`) until the
  // files are complete; for shutting the server down. Recordings opened later are refused.
  void CloseAll(std::chrono::milliseconds wait = std::chrono::seconds(5));

  const RecorderConfig& Config() const { return cfg_; }

 private:
  explicit Recorder(RecorderConfig cfg);
  void run();
  void wake();
  // Drains every recording once; closed ones are finished and let go.
  void drainAll();
  // Writes what `r` has queued, unless its batch is still young and small at `now`; all of it
  // when finishing.
  void drain(Recording& r, bool finishing, std::chrono::steady_clock::time_point now);
  void writeOut(Recording& r, std::string_view raw, bool finishing);
  bool writeAll(Recording& r, const std::uint8_t* data, std::size_t size);
  void fail(Recording& r, const std::string& why);

  // The writer thread's compressor, shared by every recording.
  struct Compressor;

  friend class Recording;
  const RecorderConfig cfg_;
  std::mutex mu_;  // guards open_, stopping_, closingAll_, wakeups_ and passes_
  std::condition_variable cv_;
  std::condition_variable drained_;
  std::vector<std::shared_ptr<Recording>> open_;
  bool stopping_ = false;
  bool closingAll_ = false;
  bool wakeups_ = false;
  std::uint64_t passes_ = 0;
  std::unique_ptr<Compressor> compressor_;
  std::thread writer_;
};

}  // namespace tirn
