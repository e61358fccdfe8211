/*
 * Collects a process's counts and timings in one shared object and renders them as Prometheus
 * text. Event hooks reach that object through Get() and touch relaxed atomics, so recording and
 * rendering may run at the same time. Histograms file each duration under a single bucket and add
 * the buckets up only when read. AppendText walks the metrics family by family, with TextWriter
 * turning each value into a line at the end of the caller's string. Bucket bounds are plain
 * fields, so they have to be in place before observations begin; the constructor of Metrics sees
 * to that.
 */
#include "util/metrics.h"

#include <charconv>

namespace tirn::metrics {

namespace {

// Steady-clock time, so it serves for measuring elapsed time and not as a date.
const Clock::time_point kStarted = Clock::now();

// Indexed by the enumerator's value: the order must follow FrontEnd, and a missing entry would be
// a null pointer.
constexpr const char* kFrontEndLabels[kFrontEnds] = {"telnet", "web", "daemon", "watch"};
constexpr const char* kRefusalLabels[kRefusals] = {"server_full", "address_limit", "origin"};

// A number as the text format writes it: the shortest text that reads back the same
// ("0.0025", "1", "2.5e-05").
std::string number(double v) {
  char buf[64];
  // to_chars writes no terminating zero, so the string is built from the range up to end.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("NaN");
}

// Joins two label lists, with a comma only when both have text: frontend="web" and le="0.005"
// become frontend="web",le="0.005", while an empty first list leaves le="0.005" alone.
std::string withLabel(std::string_view labels, std::string_view extra) {
  std::string out(labels);
  if (!out.empty() && !extra.empty()) out += ',';
  out += extra;
  return out;
}

}  // namespace

const char* FrontEndLabel(FrontEnd fe) { return kFrontEndLabels[static_cast<int>(fe)]; }
const char* RefusalLabel(Refusal r) { return kRefusalLabels[static_cast<int>(r)]; }

// Bounds past kMaxBounds are dropped. Counts already taken are not cleared or moved, so a later
// call would leave them under the wrong bounds.
void Histogram::SetBounds(std::initializer_list<double> boundsSeconds) {
  bounds_ = 0;
  for (double b : boundsSeconds) {
    if (bounds_ == kMaxBounds) break;
    bound_[bounds_] = b;
    // Adding 0.5 rounds to the nearest nanosecond; plain truncation could lose one when the
    // product falls just below a whole number. 0.0025 becomes 2500000.
    boundNanos_[bounds_] = static_cast<std::int64_t>(b * 1e9 + 0.5);
    ++bounds_;
  }
}

void Histogram::Observe(Clock::duration d) {
  const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  // The first bound not below the duration wins, so a value equal to a bound belongs to it. With
  // the keyToFrame bounds, 3 ms passes 0.5, 1 and 2.5 ms and lands in slot 3 (5 ms); 3 s passes
  // all twelve and lands in slot 12, the overflow slot.
  std::size_t i = 0;
  while (i < bounds_ && ns > boundNanos_[i]) ++i;
  counts_[i].fetch_add(1, std::memory_order_relaxed);
  // A negative duration adds nothing, since its conversion to unsigned would give a huge sum; it
  // still counts in the first bucket.
  sumNanos_.fetch_add(static_cast<std::uint64_t>(ns > 0 ? ns : 0), std::memory_order_relaxed);
}

// An index above bounds_ gives the same total as bounds_ itself.
std::uint64_t Histogram::Cumulative(std::size_t i) const {
  std::uint64_t n = 0;
  for (std::size_t b = 0; b <= i && b <= bounds_; ++b) n += counts_[b].load(std::memory_order_relaxed);
  return n;
}

double Histogram::SumSeconds() const { return static_cast<double>(sumNanos_.load(std::memory_order_relaxed)) / 1e9; }

Metrics::Metrics() {
  // A key's frame: well under a millisecond for most keys, a save or a level change more.
  for (Histogram& h : keyToFrame) {
    h.SetBounds({0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5});
  }
  // A save: a paced one is a rename-less rewrite of some kilobytes, a flushed one waits for
  // the disk.
  saveTime.SetBounds({0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5});
}

Metrics& Get() {
  // Built on the first call, and the language makes concurrent first callers wait, so nobody gets
  // a histogram without its bounds.
  static Metrics m;
  return m;
}

Clock::time_point Started() { return kStarted; }

std::string EscapeLabel(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // One pass over the input, so the backslashes added here are not escaped again.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

void TextWriter::Family(std::string_view name, std::string_view type, std::string_view help) {
  out_ += "# HELP ";
  out_ += name;
  out_ += ' ';
  // Help text stands unquoted on its line, so double quotes stay as they are, unlike in
  // EscapeLabel.
  for (char c : help) {
    if (c == '\\') {
      out_ += "\\\\";
    } else if (c == '\n') {
      out_ += "\\n";
    } else {
      out_ += c;
    }
  }
  out_ += "\n# TYPE ";
  out_ += name;
  out_ += ' ';
  out_ += type;
  out_ += '\n';
}

void TextWriter::SampleText(std::string_view name, std::string_view labels, std::string_view value) {
  out_ += name;
  if (!labels.empty()) {
    out_ += '{';
    out_ += labels;
    out_ += '}';
  }
  out_ += ' ';
  out_ += value;
  out_ += '\n';
}

void TextWriter::Sample(std::string_view name, std::string_view labels, double value) {
  SampleText(name, labels, number(value));
}
// Integers bypass double, which would lose exactness above 2^53.
void TextWriter::Sample(std::string_view name, std::string_view labels, std::uint64_t value) {
  SampleText(name, labels, std::to_string(value));
}
void TextWriter::Sample(std::string_view name, std::string_view labels, std::int64_t value) {
  SampleText(name, labels, std::to_string(value));
}

// Slot counts 2, 0, 3 under two bounds come out as buckets 2, 2 and +Inf 5. Counts only grow, so a
// bucket read later in the loop is not smaller than the one before it, even during traffic.
void TextWriter::Buckets(std::string_view name, std::string_view labels, const Histogram& h) {
  const std::string bucket = std::string(name) + "_bucket";
  for (std::size_t i = 0; i < h.Bounds(); ++i) {
    Sample(bucket, withLabel(labels, "le=\"" + number(h.Bound(i)) + "\""), h.Cumulative(i));
  }
  // Read once: +Inf and _count are the same number even while keys arrive.
  const std::uint64_t all = h.Cumulative(h.Bounds());
  Sample(bucket, withLabel(labels, "le=\"+Inf\""), all);
  // The sum is a separate read and may already include observations that the count lacks.
  Sample(std::string(name) + "_sum", labels, h.SumSeconds());
  Sample(std::string(name) + "_count", labels, all);
}

// Appends without clearing out. Each Family call must come directly before its own samples,
// because the format keeps a family's lines together.
void AppendText(std::string& out) {
  Metrics& m = Get();
  TextWriter w(out);
  auto fe = [](std::size_t i) { return "frontend=\"" + std::string(kFrontEndLabels[i]) + "\""; };

  w.Family("tirn_connections_total", "counter", "Connections admitted, by front end.");
  for (std::size_t i = 0; i < kFrontEnds; ++i) w.Sample("tirn_connections_total", fe(i), m.connections[i].Value());
  w.Family("tirn_connections_open", "gauge", "Connections open now, by front end.");
  for (std::size_t i = 0; i < kFrontEnds; ++i) w.Sample("tirn_connections_open", fe(i), m.openConnections[i].Value());
  w.Family("tirn_connections_refused_total", "counter", "Connections turned away before being served, by front end and reason.");
  for (std::size_t i = 0; i < kFrontEnds; ++i) {
    for (std::size_t r = 0; r < kRefusals; ++r) {
      // For i = 1 and r = 2 the labels are frontend="web",reason="origin". Combinations that never
      // occurred are written too, with value 0.
      w.Sample("tirn_connections_refused_total", fe(i) + ",reason=\"" + kRefusalLabels[r] + "\"", m.refused[i][r].Value());
    }
  }
  w.Family("tirn_bytes_sent_total", "counter", "Bytes written to clients' sockets, by front end.");
  for (std::size_t i = 0; i < kFrontEnds; ++i) w.Sample("tirn_bytes_sent_total", fe(i), m.bytesSent[i].Value());

  w.Family("tirn_keys_total", "counter", "Key strings played, by front end.");
  for (std::size_t i = 0; i < kFrontEnds; ++i) w.Sample("tirn_keys_total", fe(i), m.keys[i].Value());
  w.Family("tirn_key_to_frame_seconds", "histogram", "Time from a key's arrival to its frame being sent, by front end.");
  for (std::size_t i = 0; i < kFrontEnds; ++i) w.Buckets("tirn_key_to_frame_seconds", fe(i), m.keyToFrame[i]);

  w.Family("tirn_saves_total", "counter", "Saves of games attempted.");
  // Empty labels leave out the braces, giving a line such as "tirn_saves_total 12".
  w.Sample("tirn_saves_total", {}, m.saves.Value());
  w.Family("tirn_save_failures_total", "counter", "Saves of games that did not reach the disk.");
  w.Sample("tirn_save_failures_total", {}, m.failedSaves.Value());
  w.Family("tirn_save_seconds", "histogram", "Time to write one save file.");
  w.Buckets("tirn_save_seconds", {}, m.saveTime);

  w.Family("tirn_login_failures_total", "counter", "Logins refused for a wrong password.");
  w.Sample("tirn_login_failures_total", {}, m.loginFailures.Value());
  w.Family("tirn_recordings_written_total", "counter", "Game recordings finished and closed whole.");
  w.Sample("tirn_recordings_written_total", {}, m.recordingsWritten.Value());

  w.Family("tirn_web_frames_encoded_total", "counter", "Browser frames serialised to JSON, each once however many watch it.");
  w.Sample("tirn_web_frames_encoded_total", {}, m.framesEncoded.Value());
  w.Family("tirn_web_frames_compressed_total", "counter", "Browser frames compressed with gzip, each at most once however many take it.");
  w.Sample("tirn_web_frames_compressed_total", {}, m.framesCompressed.Value());
  w.Family("tirn_spectator_frames_total", "counter", "Frames handed to web spectators, by encoding.");
  // Slots 0 and 1 have to match the order in which CountSpectatorFrames fills them.
  w.Sample("tirn_spectator_frames_total", "encoding=\"text\"", m.spectatorFrames[0].Value());
  w.Sample("tirn_spectator_frames_total", "encoding=\"gzip\"", m.spectatorFrames[1].Value());
}

}  // namespace tirn::metrics
