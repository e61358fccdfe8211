#pragma once
// Terminals in raw mode and telnet clients need "\r\n"; frames are built with bare "\n".
#include <string>
#include <string_view>

#include "util/writer.h"

namespace tirn {

// The text with every "\n" not preceded by "\r" made "\r\n".
std::string ToCRLF(std::string_view bytes);

class CRLFWriter final : public Writer {
 public:
  explicit CRLFWriter(Writer& w) : w_(w) {}
  // Every "\n" not preceded by "\r" within this same write becomes "\r\n"; the result goes
  // out in one write. Reports the input's length on success, 0 and the error otherwise.
  WriteResult Write(std::string_view bytes) override;

 private:
  Writer& w_;
};

}  // namespace tirn
