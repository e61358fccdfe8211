#include "term/crlf_writer.h"

#include <string>

namespace tirn {

std::string ToCRLF(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16 + 8);
  // Copied a line at a time: only a bare line feed gets its carriage return.
  std::size_t from = 0;
  for (std::size_t nl = bytes.find('\n'); nl != std::string_view::npos; nl = bytes.find('\n', nl + 1)) {
    if (nl > 0 && bytes[nl - 1] == '\r') continue;
    out.append(bytes.substr(from, nl - from));
    out += "\r\n";
    from = nl + 1;
  }
  out.append(bytes.substr(from));
  return out;
}

WriteResult CRLFWriter::Write(std::string_view bytes) {
  WriteResult r = w_.Write(ToCRLF(bytes));
  if (!r.ok()) return {0, r.error};
  return {bytes.size(), {}};
}

}  // namespace tirn
