#pragma once
// The JSON of the files a run leaves on disk (save, scoreboard, preferences, accounts): text
// in the house format and case-blind key look-up. Reading and writing the files themselves is
// util/files.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tirn {

using OrderedJSON = nlohmann::ordered_json;

// JSON text with "<", ">" and "&" written as \u003c, \u003e and \u0026 so that it can be
// dropped into a web page unchanged. indent < 0 means compact. Invalid UTF-8 in strings is
// replaced, never thrown on.
std::string dumpJSON(const OrderedJSON& value, int indent = -1);

// A compact JSON text written straight into a string, for documents too large to build as a
// tree first (a save holds tens of thousands of cells). Same text as dumpJSON would give:
// control characters as \u00XX, "<", ">" and "&" escaped, invalid UTF-8 replaced by U+FFFD.
class JSONWriter {
 public:
  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(std::string_view k);  // the next value belongs to this key
  void value(std::int64_t v);
  void value(std::uint64_t v);
  void value(bool v);
  void value(std::string_view v);
  void value(const char* v) { value(std::string_view(v)); }
  void value(const std::string& v) { value(std::string_view(v)); }
  void value(double v);  // shortest text that reads back the same; whole numbers without ".0"
  void null();
  // A value that is already JSON text (the caller vouches for it): hot loops pre-encode.
  void raw(std::string_view json);
  // Like raw, without copying: the text is referred to where it stands and must outlive
  // every use of pieces(). For large texts kept from an earlier document.
  void splice(std::string_view json);
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  // The whole text, spliced texts copied in.
  std::string take();
  // The text as pieces in order, views into the writer and the spliced texts (no copy);
  // valid until the writer is changed.
  std::vector<std::string_view> pieces() const;

 private:
  void separate();
  void open(char c);
  void close(char c);
  void quoted(std::string_view s);

  std::string out_;
  std::vector<std::pair<std::size_t, std::string_view>> splices_;  // (place in out_, text)
  std::string first_;  // per open container: 1 while no member is written yet
  bool afterKey_ = false;
};

// The member of an object whose key equals `key` ignoring ASCII case (an exact match wins);
// null when obj is not an object or has no such key.
const nlohmann::json* findKey(const nlohmann::json& obj, std::string_view key);

}  // namespace tirn
