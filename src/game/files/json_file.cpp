/*
 * Produces JSON text that can stand inside a web page, either from a finished tree or piece by
 * piece through a writer, and looks up keys without regard to case. In the writer, each value and
 * key first passes through separate(), which decides on the comma from a stack with one flag per
 * open container and from a mark left by key(). Large ready-made texts can be spliced in by
 * reference: only their place in the writer's own text is kept, and pieces() or take() weaves them
 * in at the end. The writer does not check nesting, so callers must pair each begin with its end
 * and follow each key with one value.
 */
#include "game/files/json_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "util/strings.h"

namespace tirn {

std::string dumpJSON(const OrderedJSON& value, int indent) {
  std::string raw = value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  // These three characters only ever occur inside strings in JSON text, so replacing every
  // occurrence keeps the document valid.
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

void JSONWriter::separate() {
  // The comma was already written before the key, so the value after it must not add another: key
  // a, value 1, key b, value 2 in an object gives {"a":1,"b":2}.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (first_.back() == 0) out_ += ',';
    first_.back() = 0;
  }
}

void JSONWriter::open(char c) {
  // Must come before the push, so that the comma and the flag belong to the enclosing container
  // and not to the new one.
  separate();
  out_ += c;
  first_.push_back(1);
}

void JSONWriter::close(char c) {
  out_ += c;
  if (!first_.empty()) first_.pop_back();
}

void JSONWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
}

void JSONWriter::splice(std::string_view json) {
  separate();
  // The place is taken after separate(), so a comma due before the text lands ahead of it.
  splices_.emplace_back(out_.size(), json);
}

std::string JSONWriter::take() {
  if (splices_.empty()) return std::move(out_);
  // The pieces are views into out_, so they have to be copied into `whole` before out_ is cleared.
  const std::vector<std::string_view> parts = pieces();
  std::size_t size = 0;
  for (std::string_view piece : parts) size += piece.size();
  std::string whole;
  whole.reserve(size);
  for (std::string_view piece : parts) whole.append(piece);
  out_.clear();
  splices_.clear();
  return whole;
}

// Cuts out_ at each recorded place. An array of two spliced texts X and Y leaves "[,]" in out_
// with places 1 and 2, which yields "[", X, ",", Y, "]".
std::vector<std::string_view> JSONWriter::pieces() const {
  std::vector<std::string_view> out;
  out.reserve(2 * splices_.size() + 1);
  std::string_view own(out_);
  std::size_t from = 0;
  for (const auto& [at, text] : splices_) {
    if (at > from) out.push_back(own.substr(from, at - from));
    out.push_back(text);
    from = at;
  }
  // A writer with no text at all still yields one empty piece.
  if (from < own.size() || out.empty()) out.push_back(own.substr(from));
  return out;
}

void JSONWriter::key(std::string_view k) {
  separate();
  quoted(k);
  out_ += ':';
  afterKey_ = true;
}

void JSONWriter::value(std::int64_t v) {
  separate();
  // The longest 64-bit number takes 20 characters. to_chars adds no terminator, so r.ptr marks the
  // end.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JSONWriter::value(std::uint64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JSONWriter::value(bool v) {
  separate();
  out_ += v ? "true" : "false";
}

void JSONWriter::value(double v) {
  // This branch and the next hand over before separate() is called, because null() and the integer
  // overload call it themselves; a second call would add a stray comma.
  if (!std::isfinite(v)) {
    null();
    return;
  }
  // Below 2^53 a whole double converts exactly, so 3.0 becomes 3. Larger ones take the path below,
  // which also keeps the cast within the range of int64.
  if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0) {
    value(static_cast<std::int64_t>(v));
    return;
  }
  separate();
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JSONWriter::null() {
  separate();
  out_ += "null";
}

void JSONWriter::value(std::string_view v) {
  separate();
  quoted(v);
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  // A sequence cut off by the end of the text is invalid, and this test keeps the loop from
  // reading past it.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, then gives 0x82 and 0x20AC, a
    // valid length of 3. C0 80 gives 0, below the two-byte minimum of 0x80, and is refused.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

namespace {

// A character written into a JSON string as it is: printable ASCII other than the quote,
// the backslash and the three characters kept out of pages (<, > and &). Looked up in a
// table: strings are most of a frame's text.
constexpr std::array<bool, 256> kPlainInString = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) t[c] = false;
  return t;
}();

bool plainInString(unsigned char c) { return kPlainInString[c]; }

}  // namespace

void JSONWriter::quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  for (std::size_t i = 0; i < s.size();) {
    // Most text needs no escape: copy each such run in one piece.
    std::size_t plain = i;
    while (plain < s.size() && plainInString(static_cast<unsigned char>(s[plain]))) ++plain;
    if (plain > i) {
      out_.append(s.data() + i, plain - i);
      i = plain;
      if (i == s.size()) break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = utf8Length(s, i);
      if (n == 0) {
        out_ += "\xEF\xBF\xBD";
        // Skips just the one bad byte, so a valid character right after it is still kept.
        ++i;
      } else {
        out_.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      case '<': out_ += "\\u003c"; break;
      case '>': out_ += "\\u003e"; break;
      case '&': out_ += "\\u0026"; break;
      default:
        if (c < 0x20) {
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 0xF];
        } else {
          out_ += static_cast<char>(c);
        }
    }
    ++i;
  }
  out_ += '"';
}

const nlohmann::json* findKey(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto exact = obj.find(std::string(key));
  // The exact match is tried first so that another spelling of the key cannot win over it. The
  // returned pointer refers into obj and lasts only as long as that member does.
  if (exact != obj.end()) return &*exact;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (EqualsIgnoringCase(it.key(), key)) return &*it;
  }
  return nullptr;
}

}  // namespace tirn
