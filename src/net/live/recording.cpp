/*
 * Moves game frames from the threads that send them to gzip files written by one thread. Add
 * stamps a frame and queues it under its Recording's mutex; Recorder::run wakes at intervals or on
 * wake(), and drainAll, drain and writeOut take the queues, build records, compress and write
 * them. The Recorder's own mutex guards the list of open recordings and the shutdown flags, and
 * the two mutexes are never held together. Closing only sets a flag: the writer sees it, finishes
 * the file and drops the recording from the list.
 */
#include "net/live/recording.h"

#include <fcntl.h>
#include <unistd.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include "net/live/player_files.h"
#include "net/live/recording_format.h"
#include "util/logger.h"
#include "util/thread_name.h"
#include "util/metrics.h"

namespace tirn {

namespace fs = std::filesystem;

// The compressor: a deflate stream with the level's work buffer, set up afresh for every batch.
struct Recorder::Compressor {
  isal_zstream z;
  // z keeps a raw pointer into this buffer, so it must not be resized once the constructor is
  // done.
  std::vector<std::uint8_t> levelBuf;
  // Stays false for a level outside 0 to 3, and Recorder::Open then refuses to record.
  bool ready = false;
  explicit Compressor(int level) {
    isal_deflate_init(&z);
    switch (level) {
      case 0: break;
      case 1: levelBuf.resize(ISAL_DEF_LVL1_SMALL); break;
      case 2: levelBuf.resize(ISAL_DEF_LVL2_SMALL); break;
      case 3: levelBuf.resize(ISAL_DEF_LVL3_SMALL); break;
      default: return;
    }
    z.level = static_cast<std::uint32_t>(level);
    z.level_buf = levelBuf.empty() ? nullptr : levelBuf.data();
    z.level_buf_size = static_cast<std::uint32_t>(levelBuf.size());
    z.gzip_flag = IGZIP_DEFLATE;  // raw deflate: the recorder writes the gzip header and trailer
    // Each batch ends on a byte boundary (an empty stored block), so batches compressed apart
    // follow one another as one deflate stream, and a file cut short inflates up to there.
    z.flush = SYNC_FLUSH;
    ready = true;
  }
};

namespace {

// The gzip header ISA-L and zlib write by default: no name, no time, made on an unknown system.
constexpr std::uint8_t kGzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};
// An empty final block with the fixed codes: the end of the deflate stream.
constexpr std::uint8_t kFinalBlock[2] = {0x03, 0x00};

}  // namespace

// Takes over fd: the writer closes it when the recording ends, or else the destructor does. The
// history is capped at the deflate window, since no match can reach further back.
Recording::Recording(std::weak_ptr<Recorder> recorder, std::string path, int fd, std::size_t maxFrames,
                     std::size_t maxBytes, std::size_t historyBytes)
    : recorder_(std::move(recorder)),
      path_(std::move(path)),
      maxFrames_(maxFrames),
      maxBytes_(maxBytes),
      fd_(fd),
      historyBytes_(std::min(historyBytes, std::size_t(IGZIP_HIST_SIZE))) {}

Recording::~Recording() {
  if (fd_ >= 0) ::close(fd_);
}

void Recording::Add(std::string_view frame) {
  // Tested before the copy is made, so a failed recording costs the session no allocation per
  // frame.
  if (failed_.load(std::memory_order_relaxed)) {
    noteDropped();
    return;
  }
  Add(std::make_shared<const std::string>(frame));
}

void Recording::Add(std::shared_ptr<const std::string> frame) {
  if (!frame) return;
  if (failed_.load(std::memory_order_relaxed)) {
    noteDropped();
    return;
  }
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  // Read now, because frame is moved from on the next line.
  const std::size_t size = frame->size();
  Frame f{static_cast<std::uint32_t>(micros / 1000000), static_cast<std::uint32_t>(micros % 1000000), std::move(frame)};
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return;
  // The byte limit counts the new frame too: with 8388000 bytes queued of 8388608, a frame of 300
  // still fits and one of 1000 is dropped.
  if (queue_.size() >= maxFrames_ || queuedBytes_ + size > maxBytes_) {
    noteDropped();
    return;
  }
  // Set only when the queue goes from empty to filled, so drain measures a batch's age from its
  // oldest frame.
  if (queue_.empty()) firstQueued_ = std::chrono::steady_clock::now();
  queuedBytes_ += size;
  queue_.push_back(std::move(f));
}

void Recording::noteDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }

void Recording::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  // Called after mu_ is released, since wake takes the Recorder's mutex. The weak pointer yields
  // nothing once the Recorder is being destroyed, which is also the case when the stopping writer
  // calls Close itself.
  if (auto r = recorder_.lock()) r->wake();
}

Recorder::Recorder(RecorderConfig cfg) : cfg_(std::move(cfg)), compressor_(std::make_unique<Compressor>(cfg_.level)) {}

std::shared_ptr<Recorder> Recorder::Start(RecorderConfig cfg) {
  // A file-size limit makes a write fail with EFBIG instead of killing the server.
  std::signal(SIGXFSZ, SIG_IGN);
  std::shared_ptr<Recorder> r(new Recorder(std::move(cfg)));
  // The thread gets a raw pointer on purpose: a shared one would keep the Recorder alive, and the
  // destructor that stops the thread would never run.
  r->writer_ = std::thread([raw = r.get()] { raw->run(); });
  return r;
}

Recorder::~Recorder() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  // The writer returns only when every open recording is finished, so this join waits for the disk
  // without the time limit that CloseAll has.
  if (writer_.joinable()) writer_.join();
}

void Recorder::wake() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The flag keeps a wakeup that comes while the writer is busy draining: the next wait sees it
    // and returns at once.
    wakeups_ = true;
  }
  cv_.notify_all();
}

std::shared_ptr<Recording> Recorder::Open(const std::string& name, RecordingKind kind) {
  if (cfg_.keep == 0) return nullptr;
  if (!compressor_->ready) {
    LogF("recording of %s not started: no compressor for level %d", sanitizeName(name).c_str(), cfg_.level);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ || closingAll_) return nullptr;
  }
  const std::string dir = PlayerRecordingsDir(cfg_.saveDir, name);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    LogF("recording of %s not started: mkdir %s: %s", sanitizeName(name).c_str(), dir.c_str(), ec.message().c_str());
    return nullptr;
  }
  const std::string stem = sanitizeName(name);
  const std::time_t start = std::time(nullptr);
  std::string path;
  int fd = -1;
  // O_EXCL makes a taken name fail with EEXIST, and the next copy number is tried, up to 999. Any
  // other error ends the loop, as another name would not help.
  for (int copy = 1; copy < 1000 && fd < 0; ++copy) {
    path = (fs::path(dir) / RecordingFileName(stem, kind, start, copy)).string();
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    LogF("recording of %s not started: %s: %s", stem.c_str(), path.c_str(), std::strerror(errno));
    return nullptr;
  }
  // The new file first, then the oldest beyond the limit go: a copy number of this second
  // is never reused, so the newest file always sorts last.
  PruneRecordings(cfg_.saveDir, name, cfg_.keep);
  const std::size_t history = kind == RecordingKind::Web ? cfg_.webHistoryBytes : cfg_.telnetHistoryBytes;
  std::shared_ptr<Recording> rec(new Recording(weak_from_this(), path, fd, cfg_.queueFrames, cfg_.queueBytes, history));
  std::lock_guard<std::mutex> lock(mu_);
  // Checked again because shutdown may have begun while the file was being made. Being under the
  // same lock as the push, no recording can join the list after CloseAll has copied it.
  if (stopping_ || closingAll_) {
    // Shutting down: the new file would never be finished.
    ::unlink(path.c_str());
    // Dropping rec here closes the descriptor through its destructor.
    return nullptr;
  }
  open_.push_back(rec);
  return rec;
}

void Recorder::CloseAll(std::chrono::milliseconds wait) {
  std::vector<std::shared_ptr<Recording>> list;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closingAll_ = true;
    list = open_;
  }
  // Done without mu_, because Close calls wake, which locks it.
  for (auto& r : list) r->Close();
  wake();
  std::unique_lock<std::mutex> lock(mu_);
  // On a timeout the unfinished recordings stay in open_ and the writer goes on with them.
  drained_.wait_for(lock, wait, [this] { return open_.empty(); });
}

void Recorder::run() {
  NameThisThread("recorder");
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait_for(lock, cfg_.drainEvery, [this] { return wakeups_ || stopping_; });
    wakeups_ = false;
    const bool stop = stopping_;
    std::vector<std::shared_ptr<Recording>> list = open_;
    lock.unlock();
    if (stop) {
      // Marks them closed so that the pass below writes their trailers and empties open_, the
      // condition for leaving the loop.
      for (auto& r : list) r->Close();
    }
    drainAll();
    lock.lock();
    ++passes_;
    drained_.notify_all();
    if (stop && open_.empty()) return;
  }
}

void Recorder::drainAll() {
  std::vector<std::shared_ptr<Recording>> list;
  {
    std::lock_guard<std::mutex> lock(mu_);
    list = open_;
  }
  const auto now = std::chrono::steady_clock::now();  // one clock reading for the whole pass
  for (auto& r : list) {
    bool closed = false;
    {
      std::lock_guard<std::mutex> lock(r->mu_);
      // Read before draining: once closed_ is set, Add queues nothing more, so the drain that
      // follows takes the last frames. A Close that comes after this read is handled by the next
      // pass.
      closed = r->closed_;
    }
    drain(*r, closed, now);
    if (r->dropped_.load() > 0 && !r->dropLogged_.exchange(true)) {
      LogF("recording %s: the queue was full, frames are dropped from it; the game goes on", r->path_.c_str());
    }
    if (closed) {
      ::close(r->fd_);
      // Keeps the destructor from closing the number again, which may by then belong to another
      // file.
      r->fd_ = -1;
      // The session may hold its pointer long after this, so the history's memory is released now.
      std::string().swap(r->history_);
      std::lock_guard<std::mutex> lock(mu_);
      open_.erase(std::remove(open_.begin(), open_.end(), r), open_.end());
    }
  }
}

void Recorder::drain(Recording& r, bool finishing, std::chrono::steady_clock::time_point now) {
  std::vector<Recording::Frame> frames;
  {
    std::lock_guard<std::mutex> lock(r.mu_);
    const bool young = now - r.firstQueued_ < cfg_.batchAge;
    // With the default limits, a lone small frame waits until it is a second old, while seven web
    // frames of 10 KB pass 64 KB and go out on the next pass.
    if (!finishing && young && r.queuedBytes_ < cfg_.batchBytes) return;  // more may join the batch
    // The swap is all that happens under the lock, so Add never waits for compression or the disk.
    frames.swap(r.queue_);
    r.queuedBytes_ = 0;
  }
  if (r.failed_.load()) return;
  // A finishing recording goes on even without frames, as its trailer is still due.
  if (frames.empty() && !finishing) return;
  std::string raw;
  std::size_t total = 0;
  for (const auto& f : frames) total += kRecordHeaderBytes + f.bytes->size();
  raw.reserve(total);
  for (const auto& f : frames) AppendRecord(raw, f.seconds, f.micros, *f.bytes);
  writeOut(r, raw, finishing);
}

void Recorder::writeOut(Recording& r, std::string_view raw, bool finishing) {
  // The header waits for the first batch or the close. A recording closed without a frame becomes
  // a valid empty gzip file of 20 bytes: 10 of header, 2 of final block and 8 of trailer.
  if (!r.headerWritten_) {
    if (!writeAll(r, kGzipHeader, sizeof kGzipHeader)) return;
    r.headerWritten_ = true;
  }
  if (!raw.empty()) {
    isal_zstream& z = compressor_->z;
    // Clears what the previous batch, perhaps of another recording, left behind but keeps the
    // level, buffer and flush settings. The dictionary has to be set after this and before any
    // input.
    isal_deflate_reset(&z);
    if (!r.history_.empty() &&
        isal_deflate_set_dict(&z, reinterpret_cast<std::uint8_t*>(r.history_.data()),
                              static_cast<std::uint32_t>(r.history_.size())) != COMP_OK) {
      return fail(r, "the compressor refused the history");
    }
    z.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<std::uint32_t>(raw.size());
    std::uint8_t out[65536];
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      if (isal_deflate(&z) != COMP_OK) return fail(r, "compression failed");
      if (!writeAll(r, out, sizeof out - z.avail_out)) return;
      // Done once every byte is in and the output had room to spare (all flushed).
    } while (z.avail_in != 0 || z.avail_out == 0);
    // The checksum and length cover the uncompressed records, as gzip requires, and must advance
    // with each batch in file order.
    r.crc_ = crc32_gzip_refl(r.crc_, reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    r.size_ += static_cast<std::uint32_t>(raw.size());
    const std::size_t keep = r.historyBytes_;
    if (raw.size() >= keep) {
      r.history_.assign(raw.substr(raw.size() - keep));
    } else {
      // With keep 4096, a history of 4000 and 300 new bytes, the total is 4300: the oldest 204 go
      // and the history ends at exactly 4096.
      const std::size_t total = r.history_.size() + raw.size();
      if (total > keep) r.history_.erase(0, total - keep);
      r.history_.reserve(keep);  // once: the history never grows past it
      r.history_.append(raw);
    }
  }
  if (finishing) {
    std::uint8_t tail[sizeof kFinalBlock + 8];
    std::copy(std::begin(kFinalBlock), std::end(kFinalBlock), tail);
    for (int i = 0; i < 4; ++i) {
      // Both trailer fields go out lowest byte first, so a CRC of 0x12345678 is stored as 78 56 34
      // 12.
      tail[sizeof kFinalBlock + i] = static_cast<std::uint8_t>(r.crc_ >> (8 * i));
      tail[sizeof kFinalBlock + 4 + i] = static_cast<std::uint8_t>(r.size_ >> (8 * i));
    }
    writeAll(r, tail, sizeof tail);
    if (!r.failed_) metrics::CountRecordingWritten();
  }
}

bool Recorder::writeAll(Recording& r, const std::uint8_t* data, std::size_t size) {
  // A write may take only part of the data, so the loop goes on from where it stopped; a call
  // interrupted by a signal is simply repeated.
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(r.fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(r, n < 0 ? std::strerror(errno) : "nothing written");
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Recorder::fail(Recording& r, const std::string& why) {
  // Never cleared: from here on Add refuses frames and drain discards what is queued. The exchange
  // on dropLogged_ is shared with drainAll, so a recording logs one such line, whichever trouble
  // comes first.
  r.failed_ = true;
  if (!r.dropLogged_.exchange(true)) {
    LogF("recording %s: writing failed (%s), frames are dropped from it; the game goes on", r.path_.c_str(), why.c_str());
  }
}

}  // namespace tirn
