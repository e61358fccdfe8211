#pragma once
// The process's counters for an operator's monitoring (served as "/metrics"): relaxed
// atomic counters and fixed-bucket histograms, cheap enough to touch on every key and every
// socket write. Nothing here takes a lock. A scrape reads each value on its own, so two
// related series read during traffic may be a few counts apart, but no value is ever torn.
//
// The hooks below are meant as one-line additions where the event happens; the text
// rendering lives here too so that every series keeps its HELP and TYPE beside it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tirn::metrics {

// Where a connection, a key or a byte comes from or goes to.
enum class FrontEnd : int {
  Telnet = 0,  // telnet players and spectators of the game server
  Web = 1,     // HTTP and WebSocket
  Daemon = 2,  // the game daemon's control socket
  Watch = 3,   // the daemon's telnet spectator port
};
inline constexpr std::size_t kFrontEnds = 4;
const char* FrontEndLabel(FrontEnd fe);

// Why a connection was turned away before it was served.
enum class Refusal : int {
  ServerFull = 0,       // the front end's total was reached
  AddressLimit = 1,     // too many connections from one address
  Origin = 2,           // a game socket opened by a page of a foreign origin
};
inline constexpr std::size_t kRefusals = 3;
const char* RefusalLabel(Refusal r);

using Clock = std::chrono::steady_clock;

class Counter {
 public:
  void Add(std::uint64_t n = 1) { v_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t Value() const { return v_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> v_{0};
};

class Gauge {
 public:
  void Add(std::int64_t n) { v_.fetch_add(n, std::memory_order_relaxed); }
  std::int64_t Value() const { return v_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> v_{0};
};

// Counts of observations by upper bound, in seconds. Buckets are kept apart (each
// observation touches one bucket, the sum and nothing else) and made cumulative when read.
class Histogram {
 public:
  static constexpr std::size_t kMaxBounds = 16;
  // Set once, before the first observation; ascending, at most kMaxBounds.
  void SetBounds(std::initializer_list<double> boundsSeconds);

  void Observe(Clock::duration d);

  std::size_t Bounds() const { return bounds_; }
  double Bound(std::size_t i) const { return bound_[i]; }
  // Observations at most Bound(i) (i < Bounds()), or all of them (i == Bounds()).
  std::uint64_t Cumulative(std::size_t i) const;
  double SumSeconds() const;

 private:
  std::size_t bounds_ = 0;
  std::array<double, kMaxBounds> bound_{};
  std::array<std::int64_t, kMaxBounds> boundNanos_{};
  std::array<std::atomic<std::uint64_t>, kMaxBounds + 1> counts_{};  // the last: above every bound
  std::atomic<std::uint64_t> sumNanos_{0};
};

struct Metrics {
  Metrics();

  std::array<Counter, kFrontEnds> keys;
  std::array<Histogram, kFrontEnds> keyToFrame;
  Counter saves;
  Counter failedSaves;
  Histogram saveTime;
  std::array<Counter, kFrontEnds> bytesSent;
  std::array<Counter, kFrontEnds> connections;
  std::array<Gauge, kFrontEnds> openConnections;
  std::array<std::array<Counter, kRefusals>, kFrontEnds> refused;
  Counter loginFailures;
  Counter recordingsWritten;
  // Browser frames: each serialised once and compressed at most once, however many watch it.
  Counter framesEncoded;
  Counter framesCompressed;
  std::array<Counter, 2> spectatorFrames;  // handed to web watchers: [0] text, [1] gzip
};

// The process's one set.
Metrics& Get();

// When the process started (its first use of this module, which is static initialisation).
Clock::time_point Started();

// --- the hooks ---------------------------------------------------------------------

// One key string played, `took` from its arrival to its frame being out.
inline void CountKey(FrontEnd fe, Clock::duration took) {
  Metrics& m = Get();
  m.keys[static_cast<int>(fe)].Add();
  m.keyToFrame[static_cast<int>(fe)].Observe(took);
}
// One save of a game, whether it reached the disk, and how long it took.
inline void CountSave(Clock::duration took, bool ok) {
  Metrics& m = Get();
  m.saves.Add();
  if (!ok) m.failedSaves.Add();
  m.saveTime.Observe(took);
}
// Runs one save (a call that returns its error text, empty on success) and counts it.
template <typename Save>
std::string TimedSave(Save&& save) {
  const Clock::time_point started = Clock::now();
  std::string err = save();
  CountSave(Clock::now() - started, err.empty());
  return err;
}
inline void CountBytesSent(FrontEnd fe, std::size_t n) { Get().bytesSent[static_cast<int>(fe)].Add(n); }
// A connection admitted (+1) or ended (-1).
inline void CountConnection(FrontEnd fe, int delta) {
  Metrics& m = Get();
  if (delta > 0) m.connections[static_cast<int>(fe)].Add();
  m.openConnections[static_cast<int>(fe)].Add(delta);
}
inline void CountRefusal(FrontEnd fe, Refusal why) {
  Get().refused[static_cast<int>(fe)][static_cast<int>(why)].Add();
}
inline void CountLoginFailure() { Get().loginFailures.Add(); }
inline void CountRecordingWritten() { Get().recordingsWritten.Add(); }
// One browser frame serialised to JSON text.
inline void CountFrameEncoded() { Get().framesEncoded.Add(); }
// One browser frame compressed to a gzip member.
inline void CountFrameCompressed() { Get().framesCompressed.Add(); }
// One frame handed to `text` web watchers as text and to `gzip` ones compressed.
inline void CountSpectatorFrames(std::size_t text, std::size_t gzip) {
  Metrics& m = Get();
  if (text) m.spectatorFrames[0].Add(text);
  if (gzip) m.spectatorFrames[1].Add(gzip);
}

// --- the text format -----------------------------------------------------------------

// Writes series in the Prometheus text format (version 0.0.4): each family's HELP and TYPE
// lines, then its samples.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}
  // "counter", "gauge" or "histogram".
  void Family(std::string_view name, std::string_view type, std::string_view help);
  // One sample: name{labels} value. `labels` is the text between the braces, already
  // escaped (empty: no braces).
  void Sample(std::string_view name, std::string_view labels, double value);
  void Sample(std::string_view name, std::string_view labels, std::uint64_t value);
  void Sample(std::string_view name, std::string_view labels, std::int64_t value);
  // The buckets (cumulative, ending with le="+Inf"), _sum and _count of one histogram.
  void Buckets(std::string_view name, std::string_view labels, const Histogram& h);

 private:
  void SampleText(std::string_view name, std::string_view labels, std::string_view value);
  std::string& out_;
};

// A label value as the format wants it: backslash, double quote and line feed escaped.
std::string EscapeLabel(std::string_view value);

// Every series of Get(), appended to out.
void AppendText(std::string& out);

}  // namespace tirn::metrics
