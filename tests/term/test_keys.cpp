/*
 * Checks how raw bytes become keys. A KeyReader pulls bytes from a ByteSource into a buffer, and
 * ReadKey turns them into one key at a time, folding arrow sequences into letters and deciding
 * whether an Esc stands alone. The two fake sources control how bytes are split between reads and
 * whether more arrive in time; the last test uses real pipes. The end of input shows as key 0
 * together with Ended(), so callers need both.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "term/keys.h"

namespace tirn {
namespace {

// Reads every key of `bytes` until the end of input.
std::vector<char32_t> keysOf(const std::string& bytes) {
  KeyReader r(std::make_unique<StringSource>(bytes));
  std::vector<char32_t> keys;
  for (;;) {
    char32_t k = ReadKey(r);
    // Both conditions are needed: a NUL byte also reads as 0, and an Esc cut short by the end of
    // input is still a key to keep.
    if (k == 0 && r.Ended()) return keys;
    keys.push_back(k);
  }
}

TEST(ReadKey, SequencesAsTable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> keys;
  };
  const Case cases[] = {
      {"plain bytes", "jq.", {U'j', U'q', U'.'}},
      {"arrows fold into hjkl", "\x1b[A\x1b[B\x1b[C\x1b[D", {U'k', U'j', U'l', U'h'}},
      {"unknown CSI is ESC and eats all three", "\x1b[Zj", {kKeyEsc, U'j'}},
      {"ESC then another byte loses that byte", "\x1bxj", {kKeyEsc, U'j'}},
      {"ESC alone at the end", "\x1b", {kKeyEsc}},
      {"ESC [ cut short by the end", "\x1b[", {kKeyEsc}},
      {"high bytes are not assembled", "\xc3\xa9", {0xc3, 0xa9}},
      {"empty input", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keysOf(c.bytes), c.keys) << c.name;
  }
}

TEST(ReadKey, NulByteIsAKeyNotTheEnd) {
  // The explicit length keeps the leading NUL; built from the bare pointer, the string would stop
  // there and be empty.
  KeyReader r(std::make_unique<StringSource>(std::string("\0j", 2)));
  EXPECT_EQ(ReadKey(r), 0u);
  EXPECT_FALSE(r.Ended());
  EXPECT_EQ(ReadKey(r), U'j');
  EXPECT_EQ(ReadKey(r), 0u);
  EXPECT_TRUE(r.Ended());
}

// A source that hands out its chunks one read at a time, like a terminal delivering keys.
class ChunkSource final : public ByteSource {
 public:
  explicit ChunkSource(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
  // Gives out one chunk per call and then 0, which means the end. The chunk counts as used even
  // when cap cuts it, so chunks must fit the reader's buffer.
  long Read(char* buf, std::size_t cap) override {
    ++reads;
    if (next_ >= chunks_.size()) return 0;
    const std::string& c = chunks_[next_++];
    std::size_t n = std::min(cap, c.size());
    std::copy(c.begin(), c.begin() + static_cast<long>(n), buf);
    return static_cast<long>(n);
  }
  // Only counts the request. Chunks not yet handed out stay available, as if they were typed after
  // the drain.
  void DiscardArrived() override { ++discards; }
  // Includes the calls that returned 0, which the test for the sticky end relies on.
  int reads = 0;
  int discards = 0;

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
};

TEST(KeyReader, ArrowSplitAcrossReadsStillFolds) {
  // One sequence spread over three reads: the reader has to go back to the source in mid-sequence
  // instead of settling for what the first read brought.
  ChunkSource src({"\x1b", "[", "C"});
  KeyReader r(src);
  EXPECT_EQ(ReadKey(r), U'l');
}

TEST(KeyReader, DrainDropsBufferedKeysAndAsksTheSource) {
  ChunkSource src({"jjjj", "k"});
  // The reader borrows the source here, where keysOf hands one over, so the test can look at its
  // counters afterwards.
  KeyReader r(src);
  EXPECT_EQ(ReadKey(r), U'j');
  // The first read fetched all four bytes; one was returned and three wait in the buffer.
  EXPECT_EQ(r.Buffered(), 3u);
  r.DrainPending();
  EXPECT_EQ(r.Buffered(), 0u);
  EXPECT_EQ(src.discards, 1);
  EXPECT_EQ(ReadKey(r), U'k');
}

TEST(KeyReader, EndIsStickyAndStopsReadingTheSource) {
  ChunkSource src({"a"});
  KeyReader r(src);
  EXPECT_EQ(r.ReadByte(), 'a');
  EXPECT_EQ(r.ReadByte(), -1);
  int reads = src.reads;
  EXPECT_EQ(r.ReadByte(), -1);
  // The third ReadByte must answer from memory: once the source has reported its end, it is not
  // asked again.
  EXPECT_EQ(src.reads, reads);
}

// Chunks that arrive one read at a time with a pause before each but the first, as keys
// typed by hand; `late` marks the chunks that arrive only after an Esc has stopped waiting.
class TypedSource final : public ByteSource {
 public:
  struct Chunk {
    std::string bytes;
    // Affects only the answer of WaitReadable; Read hands out a late chunk like the others.
    bool late;
  };
  explicit TypedSource(std::vector<Chunk> chunks) : chunks_(std::move(chunks)) {}
  long Read(char* buf, std::size_t cap) override {
    if (next_ >= chunks_.size()) return 0;
    const std::string& c = chunks_[next_++].bytes;
    std::size_t n = std::min(cap, c.size());
    std::copy(c.begin(), c.begin() + static_cast<long>(n), buf);
    return static_cast<long>(n);
  }
  // Answers for the chunk that comes next: false if it is late, true if it is prompt. With no
  // chunks left it says true, because the end can be read at once and Read then returns 0.
  bool WaitReadable(std::chrono::milliseconds wait) override {
    waits.push_back(wait);
    return next_ >= chunks_.size() || !chunks_[next_].late;
  }
  std::vector<std::chrono::milliseconds> waits;

 private:
  std::vector<Chunk> chunks_;
  std::size_t next_ = 0;
};

TEST(ReadKey, ALoneEscActsWhenNothingFollowsInTime) {
  struct Case {
    const char* name;
    std::vector<TypedSource::Chunk> chunks;
    std::vector<char32_t> keys;
  };
  // In the third case the wait after Esc succeeds and brings the bracket, the next wait fails, and
  // Esc is returned while j is still unread in the source. In the last case x arrived in the same
  // read as Esc, so it is taken as part of the sequence.
  const Case cases[] = {
      {"Esc, then i typed later: both keys", {{"\x1b", false}, {"i", true}}, {kKeyEsc, U'i'}},
      {"an arrow arriving in pieces without a pause", {{"\x1b", false}, {"[", false}, {"A", false}}, {U'k'}},
      {"Esc [ then a late key: Esc, and the key survives", {{"\x1b", false}, {"[", false}, {"j", true}},
       {kKeyEsc, U'j'}},
      {"Esc and x in one burst: x is swallowed", {{"\x1bx", false}, {"j", true}}, {kKeyEsc, U'j'}},
  };
  for (const auto& c : cases) {
    TypedSource src(c.chunks);
    KeyReader r(src);
    std::vector<char32_t> keys;
    // The key is read inside the condition so that Ended() is asked after the read, and only when
    // the key is 0.
    for (char32_t k; (k = ReadKey(r)) != 0 || !r.Ended();) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.name;
    for (auto w : src.waits) EXPECT_EQ(w, kEscWait) << c.name;
  }
}

TEST(FdSource, AWindowChangeReadsAsRedrawAndAPipeNeverWaits) {
  int in[2], wake[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(wake), 0);
  FdSource src(in[0], wake[0]);
  KeyReader r(src);
  ASSERT_EQ(::write(wake[1], "\x01\x01", 2), 2);  // two changes before the reader looked
  // Both wake bytes must be used up by this one redraw; otherwise the next ReadKey would return a
  // second redraw instead of Esc.
  EXPECT_EQ(ReadKey(r), kKeyRedraw);
  ASSERT_EQ(::write(in[1], "\x1b", 1), 1);
  // A pipe is a script, not a typist: Esc waits for the byte after it, however late.
  EXPECT_TRUE(src.WaitReadable(std::chrono::milliseconds(0)));
  ASSERT_EQ(::write(in[1], "xj", 2), 2);
  EXPECT_EQ(ReadKey(r), kKeyEsc);
  EXPECT_EQ(ReadKey(r), U'j');
  ::close(in[1]);
  // With the write end closed, read() on the emptied pipe returns 0, which the reader takes as the
  // end.
  EXPECT_EQ(ReadKey(r), 0u);
  EXPECT_TRUE(r.Ended());
  // in[1] is left out because it is already closed; closing its number again could hit a
  // descriptor opened since.
  for (int fd : {in[0], wake[0], wake[1]}) ::close(fd);
}

}  // namespace
}  // namespace tirn
