#pragma once
// Recording files made to measure for tests that serve or read them (fixed names and times,
// any content): one gzip stream, flushed after every record, holding the recorder's records.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "net/live/recording_format.h"
#include "net/live/recording_reader.h"

namespace e2e {

// A record as the reader hands it out, so tests compare what they wrote with what is read.
using TestRecord = tirn::RecordedFrame;

// The gzip bytes of the records, a sync flush after each.
inline std::string gzipRecords(const std::vector<TestRecord>& records) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  auto pump = [&](std::string in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    char buf[16384];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (const TestRecord& r : records) {
    std::string bytes;
    tirn::AppendRecord(bytes, r.seconds, r.micros, r.payload);
    pump(std::move(bytes), Z_SYNC_FLUSH);
  }
  pump({}, Z_FINISH);
  deflateEnd(&z);
  return out;
}

inline void writeRecording(const std::string& path, const std::vector<TestRecord>& records) {
  std::ofstream(path, std::ios::binary) << gzipRecords(records);
}

}  // namespace e2e
