// The procedure leaves of the filter layer: a source that waits for the
// strings of its procedure, the mark an operator reads from and returns to
// when the source waits, and a target that collects what reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/errors.h"
#include "kr_fixture.h"
#include "stream_filter_support.h"

namespace {

class FilterCalloutTest : public KrTest {
 protected:
  ref proc{};
  stream leaf{};
  stream f{};
  filter_params p;
  void open(filter_id id) {
    make_null(&proc);
    ASSERT_EQ(stream_open_source(&leaf, &proc), 0);
    ASSERT_EQ(stream_filter_open(&f, id, &leaf, false, &p), 0);
  }
  void TearDown() override {
    if (f.filter) f.procs->close(&f);
    if (leaf.filter) leaf.procs->close(&leaf);
  }
  void supply(const std::string& s) { ASSERT_EQ(stream_source_supply(&leaf, as_bytes(s), unsigned(s.size())), 0); }
  // One try of an operator that reads n bytes: what it read, and the end.
  std::string try_read(unsigned n, int* end) {
    std::vector<uint8_t> out(n);
    stream_read_begin(&f);
    const unsigned got = stream_read_bytes(&f, out.data(), n);
    *end = stream_read_end(&f);
    return std::string(reinterpret_cast<char*>(out.data()), got);
  }
};

TEST_F(FilterCalloutTest, AReadWaitsAndStartsOverFromItsMark) {
  open(filter_ASCIIHexDecode);
  EXPECT_TRUE(stream_filter_calls_out(&f));
  int end;
  EXPECT_EQ(try_read(4, &end), "");
  EXPECT_EQ(end, filter_wait);
  supply("6162");
  EXPECT_EQ(try_read(4, &end), "ab");
  EXPECT_EQ(end, filter_wait);  // back at the mark: "ab" will come again
  supply("63");
  supply("64 65>");  // two strings before the read runs again
  EXPECT_EQ(try_read(4, &end), "abcd");
  EXPECT_EQ(end, 0);
  EXPECT_EQ(try_read(4, &end), "e");
  EXPECT_EQ(end, 0);
  EXPECT_EQ(f.end_status, stream_end_data);
  EXPECT_FALSE(stream_wants_input(&f));
}

TEST_F(FilterCalloutTest, WithoutAMarkBytesAreNotReadTwice) {
  open(filter_ASCIIHexDecode);
  supply("6162");
  EXPECT_EQ(stream_getc(&f), 'a');
  EXPECT_EQ(stream_getc(&f), 'b');
  EXPECT_EQ(stream_getc(&f), -1);
  EXPECT_TRUE(stream_wants_input(&f));
  supply("63>");
  EXPECT_EQ(read_all(&f, 0), "c");
}

TEST_F(FilterCalloutTest, TheMarkKeepsLongReadsAcrossRefills) {
  // A read of 20000 bytes from pieces of 90 hexadecimal digits: the filter
  // keeps everything since the mark, far more than its buffer.
  open(filter_ASCIIHexDecode);
  const std::string data = sample(0, 20000, 9);
  std::string hex;
  for (unsigned char c : data) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  hex += ">";
  size_t at = 0;
  int end = 0, runs = 0;
  std::string got;
  do {
    runs++;
    got = try_read(20000, &end);
    if (end == filter_wait) {
      const size_t k = hex.size() - at < 90 ? hex.size() - at : 90;
      supply(hex.substr(at, k));
      at += k;
    }
  } while (end == filter_wait);
  EXPECT_EQ(end, 0);
  EXPECT_TRUE(got == data);
  EXPECT_EQ(runs, 446);  // a wait for each of 445 pieces of 90 of the 40001 digits, then the read
}

TEST_F(FilterCalloutTest, AReadLargerThanTheRetainLimitFails) {
  open(filter_SubFileDecode);  // everything, to the source's end
  const std::string piece(60000, 'x');
  int end = 0;
  for (int i = 0; i < 10 && end != e_ioerror; i++) {
    try_read(600000, &end);
    if (end == filter_wait) supply(piece);
  }
  EXPECT_EQ(end, e_ioerror);
}

TEST_F(FilterCalloutTest, WaitsPassThroughChains) {
  open(filter_ASCIIHexDecode);
  stream top;
  ASSERT_EQ(stream_filter_open(&top, filter_RunLengthDecode, &f, false, &p), 0);
  EXPECT_TRUE(stream_filter_calls_out(&top));
  EXPECT_EQ(stream_filter_source_leaf(&top), &leaf);
  stream_read_begin(&top);
  uint8_t out[8];
  EXPECT_EQ(stream_read_bytes(&top, out, 8), 0u);
  EXPECT_EQ(stream_read_end(&top), filter_wait);
  supply("00 61 f");  // a literal run, and a repeat's length split in two
  stream_read_begin(&top);
  EXPECT_EQ(stream_read_bytes(&top, out, 8), 1u);
  EXPECT_EQ(stream_read_end(&top), filter_wait);
  supply("d 78 80>");
  stream_read_begin(&top);
  EXPECT_EQ(stream_read_bytes(&top, out, 8), 5u);
  EXPECT_EQ(stream_read_end(&top), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "axxxx");
  top.procs->close(&top);
}

TEST_F(FilterCalloutTest, AnEmptyStringEndsTheSource) {
  open(filter_SubFileDecode);
  supply("abc");
  supply("");
  int end;
  EXPECT_EQ(try_read(10, &end), "abc");
  EXPECT_EQ(end, 0);
  EXPECT_EQ(f.end_status, stream_end_data);
}

TEST_F(FilterCalloutTest, BadDataAfterAWaitIsAnError) {
  open(filter_ASCII85Decode);
  supply("9jqo");
  int end;
  try_read(10, &end);
  EXPECT_EQ(end, filter_wait);
  supply("^F*2Mv");
  EXPECT_EQ(try_read(10, &end), "Man ");
  EXPECT_EQ(end, e_ioerror);
}

TEST_F(FilterCalloutTest, ASinkCollectsUntilTaken) {
  ref str;
  make_null(&proc);
  make_null(&str);
  stream sink, enc;
  ASSERT_EQ(stream_open_sink(&sink, &proc, &str), 0);
  ASSERT_EQ(stream_filter_open(&enc, filter_ASCIIHexEncode, &sink, false, &p), 0);
  EXPECT_EQ(stream_filter_sink_owner(&enc), &enc);
  const std::string data(50000, '\x5a');
  EXPECT_EQ(stream_write_bytes(&enc, as_bytes(data), unsigned(data.size())), data.size());
  const uint8_t* bytes;
  const unsigned n = stream_sink_pending(&sink, &bytes);
  EXPECT_GT(n, 90000u);  // what the filter's buffer could not hold
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "5a5a");
  stream_sink_clear(&sink);
  EXPECT_EQ(stream_sink_pending(&sink, &bytes), 0u);
  EXPECT_EQ(enc.procs->close(&enc), 0);
  const unsigned last = stream_sink_pending(&sink, &bytes);
  EXPECT_EQ(bytes[last - 1], '>');
  EXPECT_EQ(100000u + 50000u / 32 + 1, n + last);  // every digit, line end and the marker
  sink.procs->close(&sink);
}

}  // namespace
