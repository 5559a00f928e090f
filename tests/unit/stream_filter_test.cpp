// Filters in the stream layer: known encodings, round trips of every
// encoder through its decoder on seeded data, end-of-data markers that
// leave the rest of the source unread, and malformed data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "kr_fixture.h"
#include "stream_filter_support.h"

namespace {

// Checks the stream filters by running whole strings through them with decode_with and
// encode_with, which open a filter on a string stream, move the data in pieces and close it.
// Tables of known data fix the exact formats, and the round trips then cover many sizes and kinds
// of data. The tests that need several filters at once, or the seeking of a reusable stream,
// handle the streams directly and must open and close them in order.
class StreamFilterTest : public KrTest {};

// Takes numbers rather than a literal, so that zeros and bytes above 127 can be written plainly;
// each is cut to one byte.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string zlib_compress(const std::string& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, as_bytes(data), static_cast<uLong>(data.size()));
  out.resize(n);
  return out;
}

// ---- known data ---------------------------------------------------------------------

TEST_F(StreamFilterTest, KnownDecodings) {
  const struct {
    filter_id id;
    std::string in;
    std::string out;
    int end;  // stream_end_data or stream_end_error
    // Compared for the rows that end in stream_end_data; after an error, how far the source was
    // read is not checked.
    std::string rest;
  } cases[] = {
      {filter_ASCIIHexDecode, "616263>", "abc", stream_end_data, ""},
      {filter_ASCIIHexDecode, " 6 1\n6\t2 6>after", "ab`", stream_end_data, "after"},
      {filter_ASCIIHexDecode, "4A4b>", "JK", stream_end_data, ""},
      {filter_ASCIIHexDecode, "616", "a`", stream_end_data, ""},  // no `>`: the source's end
      {filter_ASCIIHexDecode, "61x62>", "a", stream_end_error, "62>"},
      {filter_ASCIIHexDecode, "", "", stream_end_data, ""},
      {filter_ASCII85Decode, "9jqo^F*2M7/c~>", "Man sure.", stream_end_data, ""},
      {filter_ASCII85Decode, "9jqo^ F*2M\n7/c ~ >rest", "Man sure.", stream_end_data, "rest"},
      {filter_ASCII85Decode, "z!!~>", B({0, 0, 0, 0, 0}), stream_end_data, ""},
      {filter_ASCII85Decode, "s8W-!~>", "\xff\xff\xff\xff", stream_end_data, ""},
      {filter_ASCII85Decode, "s8W-\"~>", "", stream_end_error, "~>"},  // above 2^32 - 1
      {filter_ASCII85Decode, "9jqo^F*2M7/c", "Man sure.", stream_end_data, ""},
      {filter_ASCII85Decode, "9jqo^F~>", "Man ", stream_end_error, ""},  // a lone character
      {filter_ASCII85Decode, "9jqo^F", "Man ", stream_end_error, ""},
      {filter_ASCII85Decode, "9jqo^~x", "Man ", stream_end_error, ""},
      {filter_ASCII85Decode, "9jzo^~>", "", stream_end_error, "o^~>"},  // z inside a group
      {filter_ASCII85Decode, "9jqo^v~>", "Man ", stream_end_error, "~>"},
      {filter_ASCII85Decode, "~>", "", stream_end_data, ""},
      {filter_ASCII85Decode, "", "", stream_end_data, ""},
      {filter_RunLengthDecode, B({2, 'a', 'b', 'c', 254, 'x', 128}) + "tail", "abcxxx", stream_end_data, "tail"},
      {filter_RunLengthDecode, B({129, 'q', 128}), std::string(128, 'q'), stream_end_data, ""},
      {filter_RunLengthDecode, B({1, 'a', 'b'}), "ab", stream_end_data, ""},  // no 128: the source's end
      {filter_RunLengthDecode, B({2, 'a'}), "a", stream_end_error, ""},
      {filter_RunLengthDecode, B({250}), "", stream_end_error, ""},
      {filter_RunLengthDecode, "", "", stream_end_data, ""},
      // The LZW example of the PostScript language's own description.
      {filter_LZWDecode, B({0x80, 0x0b, 0x60, 0x50, 0x22, 0x0c, 0x0c, 0x85, 0x01}) + "rest", "-----A---B",
       stream_end_data, "rest"},
      {filter_LZWDecode, "", "", stream_end_data, ""},
      // Clear, then 300: a code beyond the table.
      {filter_LZWDecode, B({0x80, 0x4b, 0x00}), "", stream_end_error, ""},
      // Clear, A, then 300 and B: nothing after the bad code.
      {filter_LZWDecode, B({0x80, 0x10, 0x65, 0x84, 0x20}), "A", stream_end_error, ""},
      {filter_FlateDecode, zlib_compress("flate data") + "rest", "flate data", stream_end_data, "rest"},
      {filter_FlateDecode, "", "", stream_end_error, ""},
      {filter_FlateDecode, "not zlib", "", stream_end_error, ""},
  };
  for (const auto& c : cases) {
    // 0 reads through stream_getc, 1 and 3 make reads stop inside a decoded group or run, and 1000
    // takes each whole result in one read.
    for (unsigned chunk : {0u, 1u, 3u, 1000u}) {
      const decoded d = decode_with(c.id, c.in, {}, chunk);
      const std::string what = std::string(filter_name(c.id)) + " of \"" + c.in + "\", chunk " + std::to_string(chunk);
      EXPECT_EQ(d.bytes, c.out) << what;
      EXPECT_EQ(d.end, c.end) << what;
      if (c.end == stream_end_data) {
        EXPECT_EQ(d.rest, c.rest) << what;
      }
    }
  }
}

TEST_F(StreamFilterTest, KnownEncodings) {
  EXPECT_EQ(encode_with(filter_ASCIIHexEncode, "abc\xff"), "616263ff>");
  EXPECT_EQ(encode_with(filter_ASCII85Encode, "Man sure."), "9jqo^F*2M7/c~>");
  // Four zero bytes become one z. The x left over makes a short group, where n bytes give n + 1
  // characters, here G and Q.
  EXPECT_EQ(encode_with(filter_ASCII85Encode, std::string(8, '\0') + "x"), "zzGQ~>");
  EXPECT_EQ(encode_with(filter_ASCII85Encode, ""), "~>");
  // A literal run is led by its length less one (2 for abc), a repeat by 257 less its length (252
  // for five x); 128 ends the data.
  EXPECT_EQ(encode_with(filter_RunLengthEncode, "abcxxxxx"), B({2, 'a', 'b', 'c', 252, 'x', 128}));
  EXPECT_EQ(encode_with(filter_RunLengthEncode, ""), B({128}));
  EXPECT_EQ(encode_with(filter_LZWEncode, "-----A---B"), B({0x80, 0x0b, 0x60, 0x50, 0x22, 0x0c, 0x0c, 0x85, 0x01}));
  EXPECT_EQ(encode_with(filter_NullEncode, "as is"), "as is");
  // Lines end every 64 characters.
  std::string line;
  for (int i = 0; i < 32; i++) line += "41";
  EXPECT_EQ(encode_with(filter_ASCIIHexEncode, std::string(40, 'A')), line + "\n" + line.substr(0, 16) + ">");
  // Runs stay inside records.
  filter_params rec;
  rec.record_size = 3;
  // Without records the six bytes could be one run; cut at every third byte they become two, each
  // led by 257 - 3 = 254.
  EXPECT_EQ(encode_with(filter_RunLengthEncode, "xxxxxx", rec), B({254, 'x', 254, 'x', 128}));
}

// ---- round trips --------------------------------------------------------------------

struct codec {
  filter_id encode, decode;
};
const codec codecs[] = {
    {filter_ASCIIHexEncode, filter_ASCIIHexDecode}, {filter_ASCII85Encode, filter_ASCII85Decode},
    {filter_RunLengthEncode, filter_RunLengthDecode}, {filter_LZWEncode, filter_LZWDecode},
    {filter_FlateEncode, filter_FlateDecode},
};

TEST_F(StreamFilterTest, RoundTripsOnSeededData) {
  // The sizes sit around the codecs' units: up to 5 for groups of four bytes, 127 to 129 for the
  // 128-byte limit of a run, and 70000 for more than 16 bits can count.
  const size_t sizes[] = {0, 1, 2, 3, 4, 5, 127, 128, 129, 1000, 5000, 70000};
  uint32_t seed = 1;
  for (const codec& c : codecs) {
    for (size_t n : sizes) {
      for (unsigned kind = 0; kind < 4; kind++) {
        const std::string data = sample(kind, n, seed++);
        // seed has already moved on here: the first case draws its data from 1, then with seed 2
        // writes and reads in pieces of 3 bytes. A seed divisible by 3 selects stream_getc for the
        // reading.
        const unsigned wchunk = 1 + seed % 700, rchunk = seed % 3 == 0 ? 0 : 1 + seed % 5000;
        int code = 0;
        const std::string enc = encode_with(c.encode, data, {}, wchunk, 0, &code);
        const std::string what =
            std::string(filter_name(c.encode)) + " n=" + std::to_string(n) + " kind=" + std::to_string(kind);
        ASSERT_EQ(code, 0) << what;
        // The added text shows that the decoder stops at its own end marker and leaves what
        // follows in the source.
        const decoded d = decode_with(c.decode, enc + "after", {}, rchunk);
        ASSERT_EQ(d.bytes.size(), data.size()) << what;
        EXPECT_TRUE(d.bytes == data) << what;
        EXPECT_EQ(d.end, stream_end_data) << what;
        EXPECT_EQ(d.rest, "after") << what;
      }
    }
  }
}

TEST_F(StreamFilterTest, LzwEarlyChangeAndLongData) {
  // Long enough to fill the table several times; both code-width rules.
  const std::string data = sample(0, 60000, 7) + sample(2, 60000, 8);
  for (int early : {0, 1}) {
    filter_params p;
    p.early_change = early;
    const std::string enc = encode_with(filter_LZWEncode, data, p, 4096);
    EXPECT_TRUE(decode_with(filter_LZWDecode, enc, p).bytes == data) << early;
    // The other rule reads different codes.
    filter_params other;
    other.early_change = 1 - early;
    // The two rules widen the codes one code apart, so the wrong one puts the reader out of step
    // from the first change of width.
    EXPECT_FALSE(decode_with(filter_LZWDecode, enc, other).bytes == data) << early;
  }
  filter_params bad;
  bad.early_change = 2;
  EXPECT_EQ(decode_with(filter_LZWDecode, "", bad).end, -1);
}

TEST_F(StreamFilterTest, FlateEffortsAndSyncFlush) {
  const std::string data = sample(2, 30000, 3);
  // For zlib, -1 is the default level, 0 stores without compressing, 1 is the fastest and 9
  // compresses hardest.
  for (int effort : {-1, 0, 1, 9}) {
    filter_params p;
    p.effort = effort;
    EXPECT_TRUE(decode_with(filter_FlateDecode, encode_with(filter_FlateEncode, data, p)).bytes == data) << effort;
  }
  filter_params bad;
  bad.effort = 10;
  EXPECT_EQ(encode_with(filter_FlateEncode, "x", bad), "<open failed>");
}

TEST_F(StreamFilterTest, ChainsOfFilters) {
  // Data run-length encoded, then ASCII85 encoded, through one chain each way.
  const std::string data = sample(1, 9000, 11);
  std::vector<uint8_t> out(40000);
  stream target, a85, rle;
  stream_open_string_write(&target, out.data(), static_cast<unsigned>(out.size()));
  filter_params p;
  ASSERT_EQ(stream_filter_open(&a85, filter_ASCII85Encode, &target, false, &p), 0);
  ASSERT_EQ(stream_filter_open(&rle, filter_RunLengthEncode, &a85, false, &p), 0);
  EXPECT_EQ(stream_write_bytes(&rle, as_bytes(data), static_cast<unsigned>(data.size())), data.size());
  // rle closes first, because closing writes its last run and end marker into a85, which must
  // still be open to encode them.
  EXPECT_EQ(rle.procs->close(&rle), 0);
  EXPECT_EQ(a85.procs->close(&a85), 0);
  const std::string enc(reinterpret_cast<char*>(out.data()), static_cast<size_t>(target.cptr + 1 - target.cbuf));
  EXPECT_EQ(enc.substr(enc.size() - 2), "~>");

  stream src, d85, drl;
  stream_open_string_read(&src, as_bytes(enc), static_cast<unsigned>(enc.size()));
  ASSERT_EQ(stream_filter_open(&d85, filter_ASCII85Decode, &src, false, &p), 0);
  ASSERT_EQ(stream_filter_open(&drl, filter_RunLengthDecode, &d85, false, &p), 0);
  EXPECT_TRUE(read_all(&drl, 777) == data);
  drl.procs->close(&drl);
  d85.procs->close(&d85);
}

TEST_F(StreamFilterTest, AFullTargetFailsTheEncoder) {
  int code = 0;
  // 100 bytes need at least 201 characters and the target holds 50. The failure may surface in a
  // write or not until the close; encode_with turns either into -1.
  const std::string enc = encode_with(filter_ASCIIHexEncode, std::string(100, 'x'), {}, 10, 50, &code);
  EXPECT_EQ(code, -1);
  EXPECT_LE(enc.size(), 50u);
}

// ---- malformed data never reads or writes past a buffer -------------------------------

TEST_F(StreamFilterTest, TruncatedAndCorruptedData) {
  const std::string data = sample(2, 20000, 21);
  for (const codec& c : codecs) {
    const std::string enc = encode_with(c.encode, data);
    for (size_t cut : {enc.size() / 3, enc.size() / 2, enc.size() - 1}) {
      const decoded d = decode_with(c.decode, enc.substr(0, cut));
      // Whatever comes out is the start of the data, but for a last
      // partial unit.
      EXPECT_LE(d.bytes.size(), data.size()) << filter_name(c.decode);
      // A cut inside a unit can change the last bytes: a lone hexadecimal digit 6 decodes as 0x60
      // whatever its partner was. Four bytes are excused, as many as one ASCII85 group holds.
      const size_t sure = d.bytes.size() > 4 ? d.bytes.size() - 4 : 0;
      EXPECT_EQ(data.compare(0, sure, d.bytes, 0, sure), 0) << filter_name(c.decode) << " cut at " << cut;
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 40; i++) {
      std::string bad = enc;
      bad[rng() % bad.size()] = static_cast<char>(rng() & 0xff);
      const decoded d = decode_with(c.decode, bad, {}, 1 + rng() % 4000);
      // A changed byte may decode to other data of another length, so the contents are not
      // compared; decoding has to end and stay within 4 MiB.
      EXPECT_LE(d.bytes.size(), size_t(1) << 22) << filter_name(c.decode);
    }
  }
  // Flate and LZW data cut short: Flate knows it is short.
  const std::string z = encode_with(filter_FlateEncode, data);
  // A zlib stream ends in a 4-byte checksum, so even with the compressed data complete, its loss
  // must be reported as an error.
  EXPECT_EQ(decode_with(filter_FlateDecode, z.substr(0, z.size() - 4)).end, stream_end_error);
}

// ---- SubFileDecode --------------------------------------------------------------------

TEST_F(StreamFilterTest, SubFileDecodeEnds) {
  const struct {
    std::string in;
    // With a marker string, this many occurrences pass through as data and the next one ends the
    // data and is swallowed: 2 with XY stops at the third. With an empty string it counts bytes,
    // and 0 means no limit.
    int32_t count;
    std::string eod;
    std::string out;
    std::string rest;
  } cases[] = {
      {"abcXYZdef", 0, "XYZ", "abc", "def"},
      {"aXYaXYZb", 0, "XYZ", "aXYa", "b"},
      {"aaab", 0, "aab", "a", ""},  // a false start overlapping the match
      {"abababc!", 0, "ababc", "ab", "!"},
      {"1XY2XY3XY4", 2, "XY", "1XY2XY3", "4"},
      {"no end here", 0, "%%EOF", "no end here", ""},
      {"ends in a partial %%EO", 0, "%%EOF", "ends in a partial %%EO", ""},
      {"0123456789", 4, "", "0123", "456789"},
      {"0123456789", 0, "", "0123456789", ""},
      {"abc", 10, "", "abc", ""},
      {"", 0, "X", "", ""},
  };
  for (const auto& c : cases) {
    // Small pieces end reads close to the marker, where bytes held back for a partial match must
    // be neither lost nor given twice.
    for (unsigned chunk : {0u, 1u, 2u, 100u}) {
      filter_params p;
      p.eod_count = c.count;
      p.eod_string = as_bytes(c.eod);
      p.eod_length = static_cast<unsigned>(c.eod.size());
      const decoded d = decode_with(filter_SubFileDecode, c.in, p, chunk);
      EXPECT_EQ(d.bytes, c.out) << c.in << " / " << c.eod;
      EXPECT_EQ(d.rest, c.rest) << c.in << " / " << c.eod;
      EXPECT_EQ(d.end, stream_end_data);
    }
  }
  filter_params bad;
  bad.eod_count = -1;
  EXPECT_EQ(decode_with(filter_SubFileDecode, "", bad).end, -1);
}

// ---- ReusableStreamDecode ---------------------------------------------------------------

TEST_F(StreamFilterTest, ReusableStreamReadsAgain) {
  const std::string data = sample(0, 100000, 4);
  stream src, r;
  stream_open_string_read(&src, as_bytes(data), 65535);
  filter_params p;
  ASSERT_EQ(stream_filter_open(&r, filter_ReusableStreamDecode, &src, false, &p), 0);
  // After the open the filter is still loading; stream_filter_load takes the source in, and the
  // reads and seeks below work on what was kept.
  EXPECT_TRUE(stream_filter_loading(&r));
  EXPECT_EQ(stream_filter_load(&r), 0);
  EXPECT_FALSE(stream_filter_loading(&r));
  int32_t n = 0;
  EXPECT_EQ(r.procs->available(&r, &n), 0);
  EXPECT_EQ(n, 65535);
  EXPECT_TRUE(read_all(&r, 4096) == data.substr(0, 65535));
  EXPECT_EQ(r.procs->available(&r, &n), 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(r.procs->seek(&r, 10), 0);
  // position is the offset of the buffer's start and cptr stands one before the next byte, so the
  // sum is the offset of the next read.
  EXPECT_EQ(r.position + (r.cptr + 1 - r.cbuf), 10);
  EXPECT_EQ(read_all(&r, 0).substr(0, 5), data.substr(10, 5));
  EXPECT_EQ(stream_filter_reset(&r), 0);
  EXPECT_TRUE(read_all(&r, 100) == data.substr(0, 65535));
  // The stream holds 65535 bytes, so this offset lies past its end and the seek is refused.
  EXPECT_EQ(r.procs->seek(&r, 65536), -1);
  r.procs->close(&r);
}

}  // namespace
