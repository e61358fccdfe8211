/*
 * Turns compressed bytes, from an open file or from memory, into records by way of two buffers:
 * input_ feeds zlib and plain_ collects what comes out, each with a position marking how much is
 * used. Next asks need for a header and then for the whole record, and need calls inflateMore
 * until plain_ holds enough. The first inflate or read failure puts its reason in damage_, which
 * stops further inflating. An end that leaves damage_ empty is a clean one.
 */
#include "net/live/recording_reader.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "net/live/recording_format.h"

namespace tirn {

struct RecordingReader::Inflater {
  z_stream z{};
  bool ready = false;
  // 15 window bits plus 32: a gzip (or zlib) wrapper, told apart by its header.
  Inflater() { ready = inflateInit2(&z, 15 + 32) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

RecordingReader::RecordingReader() : inf_(std::make_unique<Inflater>()) {}

RecordingReader::RecordingReader(std::string compressed) : RecordingReader() {
  input_ = std::move(compressed);
  inputEnded_ = true;
}

RecordingReader::~RecordingReader() {
  if (file_) std::fclose(file_);
}

std::unique_ptr<RecordingReader> RecordingReader::Open(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<RecordingReader> r(new RecordingReader());
  // From here the destructor closes the file, so the error return below needs no fclose.
  r->file_ = f;
  // A folder opens but cannot be read: say so now rather than as damage.
  char probe;
  std::size_t n = std::fread(&probe, 1, 1, f);
  if (n == 0 && std::ferror(f)) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // The probe took this byte out of the file, so it becomes the first input. For an empty file n
  // is 0 and input_ stays empty.
  r->input_.assign(&probe, n);
  return r;
}

bool RecordingReader::inflateMore() {
  if (!damage_.empty() || !inf_->ready) {
    if (damage_.empty()) damage_ = "no memory to inflate";
    return false;
  }
  for (;;) {
    if (inputPos_ == input_.size()) {
      input_.clear();
      inputPos_ = 0;
      if (file_ && !inputEnded_) {
        input_.resize(65536);
        std::size_t n = std::fread(input_.data(), 1, input_.size(), file_);
        input_.resize(n);
        if (n == 0) {
          if (std::ferror(file_)) {
            damage_ = std::string("read error: ") + std::strerror(errno);
            return false;
          }
          inputEnded_ = true;
        }
      } else {
        inputEnded_ = true;
      }
      if (input_.empty()) return false;  // the caller tells a clean end from a cut one
    }
    // Tested only once more input is known to be there: a file that ends right after its trailer
    // keeps streamEnded_ true, which is how Next tells that end from a cut one.
    if (streamEnded_) {
      // Another gzip member follows the first: read it on, as gunzip does.
      inflateReset(&inf_->z);
      streamEnded_ = false;
    }
    z_stream& z = inf_->z;
    z.next_in = reinterpret_cast<Bytef*>(input_.data() + inputPos_);
    z.avail_in = static_cast<uInt>(input_.size() - inputPos_);
    char out[65536];
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    int rc = inflate(&z, Z_NO_FLUSH);
    // zlib may leave input unused, when out fills up or a gzip member ends midway, and the next
    // round starts there: of 1000 bytes with 200 left, inputPos_ becomes 800.
    inputPos_ = input_.size() - z.avail_in;
    std::size_t have = sizeof out - z.avail_out;
    plain_.append(out, have);
    if (rc == Z_STREAM_END) {
      streamEnded_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      damage_ = std::string("inflate error: ") + (z.msg ? z.msg : "bad data");
      // Bytes inflated before the error still count, so whole records among them are handed out;
      // the next call returns false because damage_ is set.
      return have > 0;
    }
    // A round can use input and yield nothing, as when it holds only part of a gzip header, so the
    // loop goes on.
    if (have > 0) return true;
  }
}

// Counts from plainPos_ and uses nothing up, so Next can ask for the 12 header bytes, read the
// length, and ask again for 12 plus that length from the same place.
bool RecordingReader::need(std::size_t bytes) {
  while (plain_.size() - plainPos_ < bytes) {
    if (!inflateMore()) return false;
  }
  return true;
}

bool RecordingReader::Next(RecordedFrame& out) {
  // Used bytes are dropped in bulk, so the rest of plain_ is not moved down for every small
  // record.
  if (plainPos_ > 65536) {
    plain_.erase(0, plainPos_);
    plainPos_ = 0;
  }
  if (!need(kRecordHeaderBytes)) {
    if (!damage_.empty()) return false;
    bool empty = plain_.size() == plainPos_;
    if (!empty) {
      damage_ = "short header";
    } else if (!streamEnded_) {
      damage_ = "the file ends before the end of its gzip stream";
    }
    return false;
  }
  RecordHeader h = ReadRecordHeader(std::string_view(plain_).substr(plainPos_, kRecordHeaderBytes));
  // Checked before the payload is asked for, so a damaged length cannot make need inflate
  // gigabytes into memory.
  if (h.length > kMaxRecordPayload) {
    damage_ = "record length " + std::to_string(h.length) + " over the limit";
    return false;
  }
  if (!need(kRecordHeaderBytes + h.length)) {
    if (damage_.empty()) damage_ = "short payload";
    return false;
  }
  out.seconds = h.seconds;
  out.micros = h.micros;
  out.payload.assign(plain_, plainPos_ + kRecordHeaderBytes, h.length);
  plainPos_ += kRecordHeaderBytes + h.length;
  if (framesRead_ == 0) firstTime_ = out.Time();
  lastTime_ = out.Time();
  ++framesRead_;
  return true;
}

std::string RecordingReader::DamageReport() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "recording damaged at frame %zu (%.1f s)", framesRead_ + 1, Elapsed());
  return buf;
}

}  // namespace tirn
