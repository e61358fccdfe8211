#pragma once
// The one byte-sink interface: terminals, the line-ending and centering adapters, hubs,
// telnet and WebSocket connections all take and give Writers.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tirn {

struct WriteResult {
  std::size_t written = 0;  // bytes of the input accounted for
  std::string error;        // empty on success
  bool ok() const { return error.empty(); }
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual WriteResult Write(std::string_view bytes) = 0;
};

// Accepts and drops everything.
class DiscardWriter final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override { return {bytes.size(), {}}; }
};

// Collects everything written; handy for tests and for building frames.
class StringWriter final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override {
    data.append(bytes);
    return {bytes.size(), {}};
  }
  std::string data;
};

// Writes to a file descriptor, retrying short writes and EINTR.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  WriteResult Write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace tirn
