/*
 * Tests the metrics from single observations up to the text served to a scraper. Histograms are
 * first checked alone, for bucket edges and for concurrent use. The process-wide counters are then
 * read by writing them out with AppendText and parsing the result with ParsePromText, so writer
 * and parser are tested against each other. Because those tests lean on the parser, the last one
 * feeds it broken texts that it must reject and a valid one that it must accept.
 */
#include "util/metrics.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "e2e/prometheus_text.h"

namespace tirn::metrics {
namespace {

using namespace std::chrono_literals;

TEST(Histogram, ABoundBelongsToItsOwnBucketAndBucketsReadCumulative) {
  Histogram h;
  h.SetBounds({0.001, 0.01, 0.1});
  // The casts give the list one element type. The extra nanosecond puts the third value just past
  // the 1 ms bound, so it falls in the 10 ms bucket.
  for (auto d : {Clock::duration(0), Clock::duration(1ms), Clock::duration(1ms + 1ns), Clock::duration(10ms),
                 Clock::duration(100ms), Clock::duration(3s)}) {
    h.Observe(d);
  }
  EXPECT_EQ(h.Cumulative(0), 2u);  // 0 and exactly 1 ms
  // The two from the bucket below, plus 1 ms + 1 ns and exactly 10 ms.
  EXPECT_EQ(h.Cumulative(1), 4u);
  EXPECT_EQ(h.Cumulative(2), 5u);
  EXPECT_EQ(h.Cumulative(3), 6u);  // +Inf
  EXPECT_NEAR(h.SumSeconds(), 0.001 + 0.001000001 + 0.01 + 0.1 + 3, 1e-9);
}

TEST(Histogram, CountsFromManyThreadsAddUp) {
  Histogram h;
  h.SetBounds({0.001});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&h] {
      for (int i = 0; i < 10000; ++i) h.Observe(i % 2 ? 2ms : 0ms);
    });
  }
  // Joining first makes sure every observation is finished before the totals are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(h.Cumulative(0), 20000u);
  EXPECT_EQ(h.Cumulative(1), 40000u);
  // Odd values of i observe 2 ms: 4 threads x 5000 x 0.002 s = 40 s. The zeros add to the counts
  // but not to the sum.
  EXPECT_NEAR(h.SumSeconds(), 40.0, 1e-6);
}

// Takes a snapshot of the counters; a parse problem fails the calling test but does not stop it.
e2e::PromText currentText() {
  std::string out;
  AppendText(out);
  e2e::PromText t = e2e::ParsePromText(out);
  for (const std::string& p : t.problems) ADD_FAILURE() << p;
  return t;
}

TEST(MetricsText, ParsesStrictlyAndCarriesTheCounts) {
  // The counters belong to the process and may already hold counts, so the checks use differences
  // from this snapshot.
  e2e::PromText before = currentText();
  CountKey(FrontEnd::Web, 2ms);
  CountSave(30ms, false);
  CountSave(1ms, true);
  CountRefusal(FrontEnd::Telnet, Refusal::AddressLimit);
  CountConnection(FrontEnd::Daemon, +1);
  CountBytesSent(FrontEnd::Watch, 1234);
  e2e::PromText after = currentText();
  auto delta = [&](const std::string& series) { return after.at(series) - before.at(series); };
  EXPECT_EQ(delta("tirn_keys_total{frontend=\"web\"}"), 1);
  // 2 ms is above the 0.001 bound and within 0.0025, so the count shows from that bucket up to
  // +Inf.
  EXPECT_EQ(delta("tirn_key_to_frame_seconds_bucket{frontend=\"web\",le=\"0.001\"}"), 0);
  EXPECT_EQ(delta("tirn_key_to_frame_seconds_bucket{frontend=\"web\",le=\"0.0025\"}"), 1);
  EXPECT_EQ(delta("tirn_key_to_frame_seconds_bucket{frontend=\"web\",le=\"+Inf\"}"), 1);
  EXPECT_NEAR(delta("tirn_key_to_frame_seconds_sum{frontend=\"web\"}"), 0.002, 1e-9);
  // Both CountSave calls add to the total and to the timing count, though just one of them is a
  // failure.
  EXPECT_EQ(delta("tirn_saves_total"), 2);
  EXPECT_EQ(delta("tirn_save_failures_total"), 1);
  EXPECT_EQ(delta("tirn_save_seconds_count"), 2);
  EXPECT_EQ(delta("tirn_connections_refused_total{frontend=\"telnet\",reason=\"address_limit\"}"), 1);
  EXPECT_EQ(delta("tirn_connections_total{frontend=\"daemon\"}"), 1);
  EXPECT_EQ(delta("tirn_connections_open{frontend=\"daemon\"}"), 1);
  EXPECT_EQ(delta("tirn_bytes_sent_total{frontend=\"watch\"}"), 1234);
  // The open count is a gauge: closing the connection brings it back to its earlier value.
  CountConnection(FrontEnd::Daemon, -1);
  EXPECT_EQ(currentText().at("tirn_connections_open{frontend=\"daemon\"}"), before.at("tirn_connections_open{frontend=\"daemon\"}"));
}

TEST(MetricsText, HelpAndLabelValuesAreEscaped) {
  std::string out;
  TextWriter w(out);
  w.Family("x_info", "gauge", "a \\ back\nslash");
  // Sample takes label text that is already escaped, so the value goes through EscapeLabel while
  // the quotes around it are added by hand.
  w.Sample("x_info", "v=\"" + EscapeLabel("a\"b\\c\nd") + "\"", std::uint64_t{1});
  EXPECT_EQ(out, "# HELP x_info a \\\\ back\\nslash\n# TYPE x_info gauge\nx_info{v=\"a\\\"b\\\\c\\nd\"} 1\n");
  e2e::PromText t = e2e::ParsePromText(out);
  EXPECT_TRUE(t.problems.empty());
  // The parser undoes the escapes, so the series is looked up by its raw label value.
  EXPECT_EQ(t.at("x_info{v=\"a\"b\\c\nd\"}"), 1);
}

// The checker the end-to-end tests trust: each of these texts breaks one rule.
TEST(PromTextChecker, FindsEachKindOfFault) {
  const std::string h = "# TYPE h histogram\n";
  // Each pair holds a name, shown on failure, and a text. Keep the rest of a text valid, or it may
  // be rejected for another reason: "bounds not rising" uses equal counts so that only the order
  // of its bounds is wrong.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"no TYPE", "x 1\n"},
      {"bad name", "# TYPE 1x counter\n1x 1\n"},
      {"bad value", "# TYPE x gauge\nx one\n"},
      {"unknown type", "# TYPE x meter\nx 1\n"},
      {"negative counter", "# TYPE x counter\nx -1\n"},
      {"unclosed label", "# TYPE x gauge\nx{a=\"1} 1\n"},
      {"bad escape", "# TYPE x gauge\nx{a=\"\\t\"} 1\n"},
      {"trailing comma", "# TYPE x gauge\nx{a=\"1\",} 1\n"},
      {"repeated series", "# TYPE x gauge\nx{a=\"1\"} 1\nx{a=\"1\"} 2\n"},
      {"second TYPE", "# TYPE x gauge\n# TYPE x gauge\nx 1\n"},
      {"split family", "# TYPE x gauge\n# TYPE y gauge\nx{a=\"1\"} 1\ny 1\nx{a=\"2\"} 1\n"},
      {"empty line", "# TYPE x gauge\n\nx 1\n"},
      {"no final line feed", "# TYPE x gauge\nx 1"},
      {"buckets not cumulative", h + "h_bucket{le=\"1\"} 5\nh_bucket{le=\"+Inf\"} 4\nh_sum 1\nh_count 4\n"},
      {"no +Inf", h + "h_bucket{le=\"1\"} 5\nh_sum 1\nh_count 5\n"},
      {"count is not +Inf", h + "h_bucket{le=\"1\"} 5\nh_bucket{le=\"+Inf\"} 6\nh_sum 1\nh_count 7\n"},
      {"no sum", h + "h_bucket{le=\"+Inf\"} 6\nh_count 6\n"},
      {"bounds not rising", h + "h_bucket{le=\"2\"} 1\nh_bucket{le=\"1\"} 1\nh_bucket{le=\"+Inf\"} 1\nh_sum 1\nh_count 1\n"},
  };
  for (const auto& [what, text] : bad) {
    EXPECT_FALSE(e2e::ParsePromText(text).problems.empty()) << what;
  }
  // Covers forms that must not be taken for faults: HELP before TYPE, an empty label value, a
  // counter at zero and a timestamp after the value.
  const std::string good = "# HELP h time\n" + h +
                           "h_bucket{le=\"1\"} 1\nh_bucket{le=\"+Inf\"} 2\nh_sum 3.5\nh_count 2\n"
                           "# TYPE x_total counter\nx_total{a=\"1\",b=\"\"} 0 1700000000000\n";
  e2e::PromText parsed = e2e::ParsePromText(good);
  for (const std::string& p : parsed.problems) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace tirn::metrics
