/*
 * Compresses a frame on first demand: callers racing into call_once wait for the one result, and a
 * null result is kept, not retried.
 */
#include "net/live/encoded_frame.h"

#include <optional>

#include "net/web/files/gzip.h"

namespace tirn {

EncodedFrame::Bytes EncodedFrame::Gzip() const {
  std::call_once(compressed_, [this] {
    if (std::optional<std::string> z = web::gzipFrame(*text_)) gzip_ = std::make_shared<const std::string>(std::move(*z));
  });
  return gzip_;
}

EncodedFrame::Bytes EncodedFrame::GzipOrText() const {
  Bytes z = Gzip();
  return z ? z : text_;
}

}  // namespace tirn
