#include "net/live/recording.h"

#include <fcntl.h>
#include <unistd.h>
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

namespace tirn {

namespace fs = std::filesystem;

// One gzip stream being written, with the level's work buffer.
struct Recording::Zstream {
  isal_zstream z;
  std::vector<std::uint8_t> levelBuf;
  bool ready = false;
  explicit Zstream(int level) {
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
    z.gzip_flag = IGZIP_GZIP;  // a plain gzip header first, the CRC-32 and size at the end
    ready = true;
  }
};

Recording::Recording(std::weak_ptr<Recorder> recorder, std::string path, int fd, std::size_t maxFrames,
                     std::size_t maxBytes)
    : recorder_(std::move(recorder)), path_(std::move(path)), maxFrames_(maxFrames), maxBytes_(maxBytes), fd_(fd) {}

Recording::~Recording() {
  if (fd_ >= 0) ::close(fd_);
}

void Recording::Add(std::string_view frame) {
  if (failed_.load(std::memory_order_relaxed)) {
    noteDropped();
    return;
  }
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  Frame f{static_cast<std::uint32_t>(micros / 1000000), static_cast<std::uint32_t>(micros % 1000000), std::string(frame)};
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return;
  if (queue_.size() >= maxFrames_ || queuedBytes_ + frame.size() > maxBytes_) {
    noteDropped();
    return;
  }
  queuedBytes_ += frame.size();
  queue_.push_back(std::move(f));
}

void Recording::noteDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }

void Recording::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  if (auto r = recorder_.lock()) r->wake();
}

std::shared_ptr<Recorder> Recorder::Start(RecorderConfig cfg) {
  // A file-size limit makes a write fail with EFBIG instead of killing the server.
  std::signal(SIGXFSZ, SIG_IGN);
  std::shared_ptr<Recorder> r(new Recorder(std::move(cfg)));
  r->writer_ = std::thread([raw = r.get()] { raw->run(); });
  return r;
}

Recorder::~Recorder() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void Recorder::wake() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    wakeups_ = true;
  }
  cv_.notify_all();
}

std::shared_ptr<Recording> Recorder::Open(const std::string& name, RecordingKind kind) {
  if (cfg_.keep == 0) return nullptr;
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
  std::shared_ptr<Recording> rec(new Recording(weak_from_this(), path, fd, cfg_.queueFrames, cfg_.queueBytes));
  rec->z_ = std::make_unique<Recording::Zstream>(cfg_.level);
  if (!rec->z_->ready) {
    LogF("recording of %s not started: the compressor could not be set up", stem.c_str());
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_ || closingAll_) {
    // Shutting down: the new file would never be finished.
    ::unlink(path.c_str());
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
  for (auto& r : list) r->Close();
  wake();
  std::unique_lock<std::mutex> lock(mu_);
  drained_.wait_for(lock, wait, [this] { return open_.empty(); });
}

void Recorder::run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait_for(lock, cfg_.drainEvery, [this] { return wakeups_ || stopping_; });
    wakeups_ = false;
    const bool stop = stopping_;
    std::vector<std::shared_ptr<Recording>> list = open_;
    lock.unlock();
    if (stop) {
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
  for (auto& r : list) {
    bool closed = false;
    {
      std::lock_guard<std::mutex> lock(r->mu_);
      closed = r->closed_;
    }
    drain(*r, closed);
    if (r->dropped_.load() > 0 && !r->dropLogged_.exchange(true)) {
      LogF("recording %s: the queue was full, frames are dropped from it; the game goes on", r->path_.c_str());
    }
    if (closed) {
      ::close(r->fd_);
      r->fd_ = -1;
      r->z_.reset();
      std::lock_guard<std::mutex> lock(mu_);
      open_.erase(std::remove(open_.begin(), open_.end(), r), open_.end());
    }
  }
}

void Recorder::drain(Recording& r, bool finishing) {
  std::vector<Recording::Frame> frames;
  {
    std::lock_guard<std::mutex> lock(r.mu_);
    frames.swap(r.queue_);
    r.queuedBytes_ = 0;
  }
  if (r.failed_.load()) return;
  if (frames.empty() && !finishing) return;
  std::string raw;
  std::size_t total = 0;
  for (const auto& f : frames) total += kRecordHeaderBytes + f.bytes.size();
  raw.reserve(total);
  for (const auto& f : frames) AppendRecord(raw, f.seconds, f.micros, f.bytes);
  writeOut(r, raw, finishing);
}

void Recorder::writeOut(Recording& r, std::string_view raw, bool finishing) {
  isal_zstream& z = r.z_->z;
  z.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<std::uint32_t>(raw.size());
  // A sync flush after each batch, so that a file cut short inflates up to its last batch;
  // the trailer at the end.
  z.flush = SYNC_FLUSH;
  z.end_of_stream = finishing ? 1 : 0;
  std::uint8_t out[65536];
  for (;;) {
    z.next_out = out;
    z.avail_out = sizeof out;
    if (isal_deflate(&z) != COMP_OK) return fail(r, "compression failed");
    std::size_t have = sizeof out - z.avail_out;
    for (std::size_t done = 0; done < have;) {
      ssize_t n = ::write(r.fd_, out + done, have - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(r, n < 0 ? std::strerror(errno) : "nothing written");
      done += static_cast<std::size_t>(n);
    }
    // Done once every byte is in and the output had room to spare (all flushed) or,
    // finishing, once the stream has ended.
    if (finishing ? z.internal_state.state == ZSTATE_END : (z.avail_in == 0 && z.avail_out != 0)) return;
  }
}

void Recorder::fail(Recording& r, const std::string& why) {
  r.failed_ = true;
  if (!r.dropLogged_.exchange(true)) {
    LogF("recording %s: writing failed (%s), frames are dropped from it; the game goes on", r.path_.c_str(), why.c_str());
  }
}

}  // namespace tirn
