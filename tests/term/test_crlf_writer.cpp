#include <gtest/gtest.h>

#include "term/crlf_writer.h"

namespace tirn {
namespace {

TEST(CRLFWriter, LineEndsAsTable) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\r\nb", "a\r\nb"},        // already a pair
      {"a\nb", "a\r\nb"},          // bare line feed gains a carriage return
      {"\n\n", "\r\n\r\n"},        // two in a row, the first at the start of the write
      {"x\r\r\n", "x\r\r\n"},      // only the byte right before counts
      {"", ""},
  };
  for (const auto& c : cases) {
    StringWriter sink;
    CRLFWriter w(sink);
    WriteResult r = w.Write(c.in);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.written, c.in.size());
    EXPECT_EQ(sink.data, c.out) << c.in;
  }
}

TEST(CRLFWriter, ReportsInputLengthNotOutputLength) {
  StringWriter sink;
  CRLFWriter w(sink);
  WriteResult r = w.Write("ab\ncd\nef\ng");  // 10 bytes, 3 bare line feeds
  EXPECT_EQ(r.written, 10u);
  EXPECT_EQ(sink.data.size(), 13u);
}

TEST(CRLFWriter, APairSplitAcrossWritesGetsAnotherCarriageReturn) {
  StringWriter sink;
  CRLFWriter w(sink);
  w.Write("a\r");
  w.Write("\nb");
  EXPECT_EQ(sink.data, "a\r\r\nb");
}

class FailingWriter final : public Writer {
 public:
  WriteResult Write(std::string_view) override { return {0, "broken pipe"}; }
};

TEST(CRLFWriter, FailureReportsZeroAndTheError) {
  FailingWriter sink;
  CRLFWriter w(sink);
  WriteResult r = w.Write("a\nb");
  EXPECT_EQ(r.written, 0u);
  EXPECT_EQ(r.error, "broken pipe");
}

}  // namespace
}  // namespace tirn
