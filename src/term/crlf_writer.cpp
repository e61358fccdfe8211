#include "term/crlf_writer.h"

#include <string>

namespace tirn {

std::string ToCRLF(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16 + 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out.push_back('\r');
    out.push_back(bytes[i]);
  }
  return out;
}

WriteResult CRLFWriter::Write(std::string_view bytes) {
  WriteResult r = w_.Write(ToCRLF(bytes));
  if (!r.ok()) return {0, r.error};
  return {bytes.size(), {}};
}

}  // namespace tirn
