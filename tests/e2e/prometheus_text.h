/*
 * Turns a text of metrics into a table of samples that a test can query by series, plus a list of
 * what breaks the format. ParsePromText walks the text once, line by line, using small
 * cursor-based readers for names and values. TYPE lines seen so far decide which family a later
 * sample belongs to, so the order of lines affects the result. Histogram samples are also gathered
 * per label set and judged after the last line. Faults are collected, not thrown, and reading goes
 * on after each one.
 */
#pragma once
// A strict reader of the Prometheus text format (0.0.4), for tests: it checks every line's
// syntax, that each family has one TYPE (and at most one HELP) before its samples and keeps
// its samples together, that no series repeats, and that every histogram's buckets rise to
// a final le="+Inf" equal to its _count, with a _sum. Problems are listed, one per fault.
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace e2e {

struct PromText {
  // Every sample by its series: the name, then its labels sorted by name, as
  // name{a="1",b="2"} (no braces without labels).
  std::map<std::string, double> samples;
  std::map<std::string, std::string> types;  // family name -> type
  // Faults tied to a line begin with "line N: ", counted from 1; those found over a whole
  // histogram begin with its family and labels. The samples and types are filled even when this is
  // not empty.
  std::vector<std::string> problems;

  bool has(const std::string& series) const { return samples.count(series) > 0; }
  // A missing series gives NaN, which equals nothing, so an equality check against it fails; has()
  // tells a missing series from one whose value is NaN.
  double at(const std::string& series) const {
    auto it = samples.find(series);
    return it == samples.end() ? std::nan("") : it->second;
  }
};

namespace promdetail {

inline bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
inline bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }

// On success `i` moves just past the name; on failure `i` and `out` stay unchanged. Metric names
// may hold a colon, label names may not: with `labelName` set, reading "a:b" stops at the colon.
inline bool readName(const std::string& s, std::size_t& i, std::string& out, bool labelName) {
  std::size_t start = i;
  if (i >= s.size() || !nameStart(s[i]) || (labelName && s[i] == ':')) return false;
  while (i < s.size() && nameChar(s[i]) && !(labelName && s[i] == ':')) ++i;
  out = s.substr(start, i - start);
  return true;
}

inline bool readValue(const std::string& text, double& v) {
  if (text == "+Inf" || text == "Inf") return v = INFINITY, true;
  if (text == "-Inf") return v = -INFINITY, true;
  if (text == "NaN") return v = NAN, true;
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  // strtod takes more than is wanted here, so the whole text must be consumed ("1.5x" fails) and
  // hexadecimal forms are refused: "0x10" would otherwise read as 16. `v` may have been
  // overwritten even when the result is false.
  return end == text.c_str() + text.size() && text.find_first_of("xXpP") == std::string::npos &&
         text.find("inf") == std::string::npos && text.find("nan") == std::string::npos;
}

// The family a sample name belongs to, given the types declared so far.
inline std::string familyOf(const std::string& name, const std::map<std::string, std::string>& types) {
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    std::string sfx = suffix;
    if (name.size() > sfx.size() && name.compare(name.size() - sfx.size(), sfx.size(), sfx) == 0) {
      std::string base = name.substr(0, name.size() - sfx.size());
      auto it = types.find(base);
      // With h declared a histogram, "h_bucket" belongs to h. A counter called "jobs_count" with
      // no histogram or summary named "jobs" stays its own family.
      if (it != types.end() && (it->second == "histogram" || (it->second == "summary" && sfx != "_bucket"))) return base;
    }
  }
  return name;
}

}  // namespace promdetail

inline PromText ParsePromText(const std::string& text) {
  using namespace promdetail;
  PromText r;
  auto problem = [&](std::size_t line, const std::string& what) {
    r.problems.push_back("line " + std::to_string(line) + ": " + what);
  };
  // `finished` holds families whose run of samples has ended; meeting one again means its samples
  // are split.
  std::set<std::string> helped, finished;
  std::string current;  // the family whose samples are being read
  struct HistSeries {
    std::vector<std::pair<double, double>> buckets;  // le, count in order
    bool sum = false, count = false;
    double countValue = 0;
  };
  // For example h_bucket{a="1",le="2"} and h_sum{a="1"} both land under h{a="1"}.
  std::map<std::string, HistSeries> hist;  // family + labels without le

  if (!text.empty() && text.back() != '\n') r.problems.push_back("the text does not end with a line feed");
  std::size_t lineNo = 0, pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // The position moves on before any check, so every `continue` below goes to the next line.
    pos = nl == std::string::npos ? text.size() : nl + 1;
    ++lineNo;
    if (line.empty()) {
      problem(lineNo, "empty line");
      continue;
    }
    if (line[0] == '#') {
      if (line.rfind("# HELP ", 0) != 0 && line.rfind("# TYPE ", 0) != 0) continue;  // a comment
      // Both "# HELP " and "# TYPE " are 7 characters long, so the name starts here; the character
      // at index 2 then tells them apart.
      std::size_t i = 7;
      std::string name;
      if (!readName(line, i, name, false) || i >= line.size() || line[i] != ' ') {
        problem(lineNo, "bad metric name in: " + line);
        continue;
      }
      std::string rest = line.substr(i + 1);
      if (finished.count(name) || current == name) {
        problem(lineNo, name + ": HELP or TYPE after its samples");
      }
      if (line[2] == 'H') {
        if (!helped.insert(name).second) problem(lineNo, name + ": second HELP");
        for (std::size_t k = 0; k < rest.size(); ++k) {
          if (rest[k] == '\\' && (k + 1 >= rest.size() || (rest[k + 1] != '\\' && rest[k + 1] != 'n'))) {
            problem(lineNo, name + ": bad escape in HELP");
          }
          // Skips the escaped character, so the second backslash of an escaped pair is not taken
          // for the start of another escape.
          if (rest[k] == '\\') ++k;
        }
      } else {
        static const std::set<std::string> kinds = {"counter", "gauge", "histogram", "summary", "untyped"};
        if (!kinds.count(rest)) problem(lineNo, name + ": unknown type " + rest);
        if (!r.types.emplace(name, rest).second) problem(lineNo, name + ": second TYPE");
      }
      continue;
    }

    std::size_t i = 0;
    std::string name;
    if (!readName(line, i, name, false)) {
      problem(lineNo, "bad sample name in: " + line);
      continue;
    }
    std::map<std::string, std::string> labels;
    if (i < line.size() && line[i] == '{') {
      ++i;
      bool ok = true;
      // Each round reads one name="value" pair and the comma after it. Empty braces pass and give
      // the same series as no braces.
      while (ok && i < line.size() && line[i] != '}') {
        std::string ln;
        if (!readName(line, i, ln, true) || i + 1 >= line.size() || line[i] != '=' || line[i + 1] != '"') {
          ok = false;
          break;
        }
        i += 2;
        std::string value;
        while (i < line.size() && line[i] != '"') {
          if (line[i] == '\\') {
            if (i + 1 >= line.size()) {
              ok = false;
              break;
            }
            char e = line[i + 1];
            if (e == '\\' || e == '"') {
              value += e;
            } else if (e == 'n') {
              value += '\n';
            } else {
              ok = false;
              break;
            }
            i += 2;
          } else {
            value += line[i++];
          }
        }
        // The line ran out before the closing quote, or an escape was bad.
        if (!ok || i >= line.size()) {
          ok = false;
          break;
        }
        ++i;  // the closing quote
        if (!labels.emplace(ln, value).second) ok = false;
        if (i < line.size() && line[i] == ',') {
          ++i;
          if (i < line.size() && line[i] == '}') ok = false;  // no trailing comma
        } else if (i < line.size() && line[i] != '}') {
          ok = false;
        }
      }
      if (!ok || i >= line.size() || line[i] != '}') {
        problem(lineNo, "bad labels in: " + line);
        continue;
      }
      ++i;
    }
    if (i >= line.size() || line[i] != ' ') {
      problem(lineNo, "no space before the value in: " + line);
      continue;
    }
    std::string valueText = line.substr(i + 1);
    // A second space sets off an optional timestamp: "5 1700" gives the value 5. The timestamp is
    // only checked for its characters, then dropped.
    if (std::size_t sp = valueText.find(' '); sp != std::string::npos) {
      std::string ts = valueText.substr(sp + 1);
      valueText = valueText.substr(0, sp);
      if (ts.empty() || ts.find_first_not_of("-0123456789") != std::string::npos) {
        problem(lineNo, "bad timestamp in: " + line);
        continue;
      }
    }
    double v = 0;
    if (!readValue(valueText, v)) {
      problem(lineNo, "bad value in: " + line);
      continue;
    }

    std::string family = familyOf(name, r.types);
    auto type = r.types.find(family);
    if (type == r.types.end()) problem(lineNo, name + ": sample before its TYPE");
    if (family != current) {
      if (!current.empty()) finished.insert(current);
      // For samples of a, b, a, the third line finds a already in `finished`.
      if (finished.count(family)) problem(lineNo, family + ": samples not kept together");
      current = family;
    }
    // Written as a negation so that NaN is reported too.
    if (type != r.types.end() && type->second == "counter" && !(v >= 0)) problem(lineNo, name + ": negative counter");

    std::string series = name;
    std::string withoutLe;
    if (!labels.empty()) {
      series += '{';
      bool first = true;
      // The map yields labels by name, so x{b="2",a="1"} and x{a="1",b="2"} count as one series.
      // Values go in unescaped, so lookups must use the decoded text.
      for (const auto& [k, val] : labels) {
        series += (first ? "" : ",") + k + "=\"" + val + "\"";
        if (k != "le") withoutLe += (withoutLe.empty() ? "" : ",") + k + "=\"" + val + "\"";
        first = false;
      }
      series += '}';
    }
    // On a repeat the first value stays.
    if (!r.samples.emplace(series, v).second) problem(lineNo, "repeated series " + series);

    if (type != r.types.end() && type->second == "histogram") {
      HistSeries& h = hist[family + "{" + withoutLe + "}"];
      if (name == family + "_bucket") {
        auto le = labels.find("le");
        double bound = 0;
        if (le == labels.end() || !readValue(le->second, bound)) {
          problem(lineNo, name + ": bucket without a numeric le");
        } else {
          h.buckets.emplace_back(bound, v);
        }
      } else if (name == family + "_sum") {
        h.sum = true;
      } else if (name == family + "_count") {
        h.count = true;
        h.countValue = v;
      } else {
        problem(lineNo, name + ": not a histogram series of " + family);
      }
    }
  }
  // Runs after all lines because _sum and _count may come before or after the buckets. Buckets are
  // compared in the order of the text, without sorting.
  for (const auto& [key, h] : hist) {
    if (h.buckets.empty() || !std::isinf(h.buckets.back().first)) r.problems.push_back(key + ": no le=\"+Inf\" bucket last");
    for (std::size_t k = 1; k < h.buckets.size(); ++k) {
      // Equal bounds and NaN fail here, while equal counts are fine below: counts 1, 3, 3 pass and
      // 1, 3, 2 do not.
      if (!(h.buckets[k].first > h.buckets[k - 1].first)) r.problems.push_back(key + ": bucket bounds not rising");
      if (h.buckets[k].second < h.buckets[k - 1].second) r.problems.push_back(key + ": buckets not cumulative");
    }
    if (!h.sum) r.problems.push_back(key + ": no _sum");
    if (!h.count) r.problems.push_back(key + ": no _count");
    // Compared only when both sides exist, so a missing one is reported just once, above.
    if (h.count && !h.buckets.empty() && h.buckets.back().second != h.countValue) {
      r.problems.push_back(key + ": _count differs from the +Inf bucket");
    }
  }
  return r;
}

}  // namespace e2e
