// The command list: its band geometry, the exact bytes it records, its
// segments, its limits, and playback against a whole-page memory device.
#include <gtest/gtest.h>

#include "clist_support.h"
#include "devices/clist_internal.h"
#include "interp/errors.h"

namespace {

using namespace clist_test;

struct Clist : ::testing::Test {
  size_t blocks_before = 0;
  void SetUp() override { blocks_before = heap_get_stats().blocks; }
  void TearDown() override { EXPECT_EQ(heap_get_stats().blocks, blocks_before) << "blocks leaked"; }
};

int fill(device* d, int x, int y, int w, int h, color_index c) {
  return dev_proc_fill_rectangle(d)(d, int16_t(x), int16_t(y), int16_t(w), int16_t(h), c);
}

TEST_F(Clist, BandGeometryOfTheEpsonPage) {
  rig r(1530, 1980, 1, 20000);
  ASSERT_EQ(r.open(), 0);
  EXPECT_EQ(r.cl.tile_area_size, 4000u);
  EXPECT_EQ(r.cl.band_height, 81);  // 16000 / (192 + 4)
  EXPECT_EQ(r.cl.band_count, 25);
  EXPECT_EQ(r.cl.bands, r.buffer + 4000);
  EXPECT_EQ(r.cl.cmd_start, r.buffer + 4000 + 25 * 42);
  EXPECT_TRUE(clist_fits(1530, 1980, 1, 20000));
  // A page whose band table would take more than half the room: 24-bit
  // lines of 7650 bytes leave two lines per band, 1651 bands.
  EXPECT_FALSE(clist_fits(2550, 3300, 24, 20000));
  EXPECT_TRUE(clist_fits(2550, 3300, 24, 1 << 20));
  // A line longer than a band can hold.
  EXPECT_FALSE(clist_fits(20000, 10, 24, 20000));
  rig wide(2550, 3300, 24, 20000);
  EXPECT_EQ(wide.open(), -1);
}

// The bytes recorded for one band (the page is one band high enough).
std::vector<uint8_t> band_bytes(rig& r, int band) {
  EXPECT_EQ(clist_flush_commands(&r.cl), 0);
  return read_segments(r.file, r.cl.band_count).bands[band];
}

TEST_F(Clist, RectanglesAreRecordedAsDifferences) {
  struct row {
    const char* label;
    int x, y, w, h;  // after a first fill at 8, 22, 28, 5
    const char* bytes;
  };
  const row rows[] = {
      {"two bytes: dx 2, dy -2, dw 2", 10, 20, 30, 5, "6A A6"},
      {"four bytes: dh +3 as the low nibble", 9, 23, 27, 8, "5B 81 81 7F"},
      {"five bytes: dh 20, dx 100", 108, 22, 28, 25, "50 E4 80 80 94"},
      {"nine bytes: dx 200", 208, 22, 28, 5, "40 D0 00 16 00 1C 00 05 00"},
      {"the same rectangle", 8, 22, 28, 5, "68 88"},
  };
  for (const row& c : rows) {
    rig r(400, 60, 1, 20000);
    ASSERT_EQ(r.open(), 0);
    ASSERT_EQ(r.cl.band_count, 1);
    ASSERT_EQ(fill(r.dev(), 8, 22, 28, 5, 1), 0);
    ASSERT_EQ(fill(r.dev(), c.x, c.y, c.w, c.h, 1), 0);
    // colour1 = 1, then the first fill against 0, 0, 0, 0 (dh 5 in the
    // low nibble), then the case.
    EXPECT_EQ(hex(band_bytes(r, 0)), std::string("13 5D 88 96 9C ") + c.bytes) << c.label;
  }
}

TEST_F(Clist, ColoursTakeOneByteFromMinusOneToThirteen) {
  rig r(64, 8, 8, 20000);
  ASSERT_EQ(r.open(), 0);
  ASSERT_EQ(fill(r.dev(), 0, 0, 1, 1, 13), 0);
  ASSERT_EQ(fill(r.dev(), 0, 0, 1, 1, 14), 0);
  ASSERT_EQ(fill(r.dev(), 0, 0, 1, 1, 14), 0);  // unchanged: no colour command
  tile_bitmap t{nullptr, 1, 8, 1};
  uint8_t bits = 0x5A;
  t.data = &bits;
  ASSERT_EQ(dev_proc_tile_rectangle(r.dev())(r.dev(), &t, 0, 0, 1, 1, 5, 0, 0, 0), 0);
  ASSERT_EQ(dev_proc_tile_rectangle(r.dev())(r.dev(), &t, 0, 0, 1, 1, no_color, 0, 0, 0), 0);
  EXPECT_EQ(hex(band_bytes(r, 0)),
            "1F 59 80 80 81 "                       // colour1 13, the fill
            "10 0E 00 00 00 68 88 "                 // colour1 14 in full, fill
            "68 88 "                                // fill
            "07 12 20 01 00 08 00 01 00 5A 98 88 "  // colour0 5, colour1 0, the tile, tile rect
            "01 98 88");                            // colour0 no_color
}

TEST_F(Clist, AFillAcrossThreeBandsIsRecordedInEach) {
  rig r(1530, 1980, 1, 20000);
  ASSERT_EQ(r.open(), 0);
  ASSERT_EQ(fill(r.dev(), 100, 70, 50, 100, 1), 0);  // rows 70 .. 169: bands 0, 1, 2
  ASSERT_EQ(clist_flush_commands(&r.cl), 0);
  segments s = read_segments(r.file, r.cl.band_count);
  EXPECT_EQ(hex(s.bands[0]), "13 50 E4 C6 B2 8B");              // rows 70 .. 80
  EXPECT_EQ(hex(s.bands[1]), "13 50 E4 D1 B2 D1");              // 81 .. 161
  EXPECT_EQ(hex(s.bands[2]), "13 40 64 00 A2 00 32 00 08 00");  // 162 .. 169: dy 162
  EXPECT_EQ(hex(s.bands[3]), "");
}

TEST_F(Clist, AFullBufferMakesSegmentsThatPlaybackReadsInTurn) {
  const int w = 300, h = 200;
  rig r(w, h, 1, 20000);
  page_device ref(w, h, 1);
  ASSERT_EQ(r.open(), 0);
  random_calls calls(7, w, h, 1);
  calls.draw(3000, {r.dev(), ref.dev()});
  if (HasFatalFailure()) return;
  ASSERT_EQ(clist_flush_commands(&r.cl), 0);
  segments s = read_segments(r.file, r.cl.band_count);
  EXPECT_GT(s.count, 2) << "the buffer filled in the middle of the page";
  EXPECT_EQ(r.page(), ref.page());
}

TEST_F(Clist, SegmentsStayWithinSixteenBitsInABigBuffer) {
  rig r(1000, 100, 8, 1 << 20);
  page_device ref(1000, 100, 8);
  ASSERT_EQ(r.open(), 0);
  random_calls calls(11, 1000, 100, 8);
  calls.draw(8000, {r.dev(), ref.dev()});
  if (HasFatalFailure()) return;
  ASSERT_EQ(clist_flush_commands(&r.cl), 0);
  segments s = read_segments(r.file, r.cl.band_count);
  ASSERT_GT(s.count, 1);
  for (unsigned d : s.sizes) EXPECT_LE(d, 65535u);
  EXPECT_EQ(r.page(), ref.page());
}

TEST_F(Clist, CopiesKeepOnlyTheirPixelsAndGoInPiecesThatFit) {
  const int w = 1530, h = 1980;
  rig r(w, h, 1, 20000);
  page_device ref(w, h, 1);
  ASSERT_EQ(r.open(), 0);
  // 1500 x 250 pixels from bit 77 of rows of 200 bytes: each command keeps
  // (77 mod 8 + 1500 + 7) / 8 = 189 bytes of a row, and the 81 rows of a
  // whole band (15309 bytes) do not fit one command (at most 14940).
  const int raster = 200;
  std::vector<uint8_t> bits(size_t(raster) * 250);
  std::mt19937 rng(3);
  for (auto& b : bits) b = static_cast<uint8_t>(rng());
  for (device* d : {r.dev(), ref.dev()})
    ASSERT_EQ(dev_proc_copy_mono(d)(d, bits.data(), 77, raster, 10, 20, 1500, 250, 0, 1), 0);
  ASSERT_EQ(clist_flush_commands(&r.cl), 0);
  segments s = read_segments(r.file, r.cl.band_count);
  auto head = [](const std::vector<uint8_t>& v, size_t at) {
    return hex(std::vector<uint8_t>(v.begin() + long(at), v.begin() + long(at + 13)));
  };
  // colour0 0, colour1 1, then rows 20 .. 80 in one command.
  ASSERT_EQ(s.bands[0].size(), 2 + 13 + 61 * 189u);
  EXPECT_EQ(head(s.bands[0], 2), "A0 0A 00 14 00 DC 05 3D 00 05 00 BD 00");
  // Band 1: 78 rows, then 3.
  ASSERT_EQ(s.bands[1].size(), 2 + 2 * 13 + 81 * 189u);
  EXPECT_EQ(head(s.bands[1], 2), "A0 0A 00 51 00 DC 05 4E 00 05 00 BD 00");
  EXPECT_EQ(head(s.bands[1], 2 + 13 + 78 * 189), "A0 0A 00 9F 00 DC 05 03 00 05 00 BD 00");
  EXPECT_EQ(r.page(), ref.page());
}

TEST_F(Clist, TilesAreRecordedOnlyWhenTheBandsTileChanges) {
  rig r(200, 40, 1, 20000);
  ASSERT_EQ(r.open(), 0);
  uint8_t a[2 * 4] = {0xF0, 0x0F, 0x0F, 0xF0, 0xAA, 0x55, 0x55, 0xAA};
  tile_bitmap t{a, 2, 16, 4};
  auto tile = [&](int x) { return dev_proc_tile_rectangle(r.dev())(r.dev(), &t, int16_t(x), 0, 20, 4, 0, 1, 0, 0); };
  ASSERT_EQ(tile(0), 0);
  ASSERT_EQ(tile(40), 0);  // the same tile: no tile command
  a[0] = 0x00;             // the same tile record with other bits
  ASSERT_EQ(tile(80), 0);
  std::vector<uint8_t> b = band_bytes(r, 0);
  int tiles = 0;
  for (size_t i = 0; i + 7 < b.size(); i++)
    if (b[i] == 0x20 && b[i + 1] == 2 && b[i + 3] == 16 && b[i + 5] == 4) tiles++;
  EXPECT_EQ(tiles, 2);
}

TEST_F(Clist, ATileLargerThanTheTileAreaIsPlayedBackFromItsCommand) {
  // A 20000-byte buffer has a 4000-byte tile area; a 64 x 600 tile has
  // 4800 bytes.  Between two uses of a small tile in the same band, the
  // band must not be taken to still have the small one.
  const int w = 200, h = 20;
  rig r(w, h, 1, 20000);
  page_device ref(w, h, 1);
  ASSERT_EQ(r.open(), 0);
  std::vector<uint8_t> big(8 * 600), small = {0xFF, 0xFF};
  std::mt19937 rng(5);
  for (auto& v : big) v = static_cast<uint8_t>(rng());
  tile_bitmap tb{big.data(), 8, 64, 600}, ts{small.data(), 2, 16, 1};
  for (device* d : {r.dev(), ref.dev()}) {
    for (const tile_bitmap* t : {&ts, &tb, &ts}) {
      int code = dev_proc_tile_rectangle(d)(d, t, 0, 0, w, h, 0, 1, 0, 0);
      if (code < 0) code = dev_default_tile_rectangle(d, t, 0, 0, w, h, 0, 1, 0, 0);
      ASSERT_EQ(code, 0);
    }
  }
  EXPECT_EQ(r.page(), ref.page());
}

TEST_F(Clist, ABadCommandInTheFileEndsPlaybackWithAMessage) {
  rig r(100, 10, 1, 20000);
  ASSERT_EQ(r.open(), 0);
  ASSERT_EQ(fill(r.dev(), 1, 1, 5, 5, 1), 0);
  ASSERT_EQ(clist_prepare_read(&r.cl), 0);
  // The band's first command byte becomes an opcode above 0xCF.
  fflush(r.file);
  fseek(r.file, 2 + 2 * (r.cl.band_count + 1), SEEK_SET);
  fputc(0xD3, r.file);
  uint8_t line[13];
  testing::internal::CaptureStderr();
  EXPECT_EQ(clist_get_lines(&r.cl, 0, line, sizeof line), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("kxclist(754): Bad op d3 band 0 file pos ", 0), 0u) << err;
  // A file cut short in a command.
  rig t(100, 10, 1, 20000);
  ASSERT_EQ(t.open(), 0);
  ASSERT_EQ(fill(t.dev(), 1, 1, 5, 5, 300), 0);
  ASSERT_EQ(clist_prepare_read(&t.cl), 0);
  fflush(t.file);
  fseek(t.file, 0, SEEK_SET);
  fputc(3, t.file);  // data size 3: the offsets now point past it
  testing::internal::CaptureStderr();
  EXPECT_EQ(clist_get_lines(&t.cl, 0, line, sizeof line), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Bad op"), std::string::npos);
}

TEST_F(Clist, TheNextPageGoesOnFromWhereTheFileIs) {
  const int w = 300, h = 120;
  rig r(w, h, 8, 20000);
  page_device ref(w, h, 8);
  ASSERT_EQ(r.open(), 0);
  random_calls calls(21, w, h, 8);
  uint8_t bits[16] = {0xF0, 0, 0x3C, 0, 0x0F, 0, 0xC3, 0, 0x81, 0, 0x42, 0, 0x24, 0, 0x18, 0};
  tile_bitmap tile{bits, 2, 8, 8};
  for (int page = 0; page < 4; page++) {
    // Odd pages begin with small rectangles coded against the band's last
    // one, a tile at phase 0 after one at another phase, and a fill with
    // no colour (which paints nothing, whatever the last colour was).
    if (page % 2 == 0) {
      calls.draw(400, {r.dev(), ref.dev()});
  if (HasFatalFailure()) return;
    }
    const int phase = page % 2 == 0 ? 3 : 0;
    for (device* d : {r.dev(), ref.dev()}) {
      ASSERT_EQ(fill(d, 10 + page, 10, 5, 5, 100 + page), 0);
      int code = dev_proc_tile_rectangle(d)(d, &tile, 30, 10, 20, 8, 40, 200, int16_t(phase), int16_t(phase + 2));
      if (code < 0) code = dev_default_tile_rectangle(d, &tile, 30, 10, 20, 8, 40, 200, int16_t(phase), int16_t(phase + 2));
      ASSERT_EQ(code, 0);
      ASSERT_EQ(fill(d, 5, 5, 50, 50, no_color), 0);
    }
    EXPECT_EQ(r.page(), ref.page()) << "page " << page;
    ASSERT_EQ(r.open(), 0);  // the printer opens its command list again after a page
  }
  // A fill of the whole page starts the file afresh.
  for (device* d : {r.dev(), ref.dev()}) ASSERT_EQ(fill(d, 0, 0, w, h, 255), 0);
  ASSERT_EQ(fill(r.dev(), 10, 10, 10, 10, 0), 0);
  ASSERT_EQ(fill(ref.dev(), 10, 10, 10, 10, 0), 0);
  fflush(r.file);
  fseek(r.file, 0, SEEK_END);
  EXPECT_EQ(ftell(r.file), 0) << "nothing of the earlier pages is kept";
  EXPECT_EQ(r.page(), ref.page());
}

TEST_F(Clist, RandomCallsOnEveryDepthWithATinyBuffer) {
  // A 20000-byte buffer is small for these pages: every band's commands
  // are spread over many segments.
  const int depths[] = {1, 8, 24, 32};
  for (int depth : depths) {
    const int w = depth == 1 ? 700 : 150, h = 240;
    rig r(w, h, depth, 20000);
    page_device ref(w, h, depth);
    ASSERT_EQ(r.open(), 0) << depth;
    random_calls calls(100 + depth, w, h, depth);
    calls.draw(2500, {r.dev(), ref.dev()});
  if (HasFatalFailure()) return;
    ASSERT_EQ(clist_flush_commands(&r.cl), 0);
    EXPECT_GT(read_segments(r.file, r.cl.band_count).count, 3) << depth;
    EXPECT_EQ(r.page(), ref.page()) << "depth " << depth;
  }
}

// A narrow page in a big buffer (a printer whose page bitmap could not be
// had falls back to bands in kr's whole budget): the band is as high as a
// device may be, and plays back.
TEST_F(Clist, ANarrowPageInABigBufferPlaysBack) {
  rig r(20, 50, 1, 400000);
  page_device ref(20, 50, 1);
  if (HasFatalFailure()) return;
  ASSERT_EQ(r.open(), 0);
  EXPECT_EQ(r.cl.band_height, 32767);
  EXPECT_EQ(r.cl.band_count, 1);
  for (device* d : {r.dev(), ref.dev()}) ASSERT_EQ(fill(d, 2, 3, 10, 40, 1), 0);
  EXPECT_EQ(r.page(), ref.page());
}

TEST_F(Clist, RectanglesOffThePageAreRefusedAsAMemoryDeviceRefusesThem) {
  rig r(100, 50, 1, 20000);
  ASSERT_EQ(r.open(), 0);
  EXPECT_EQ(fill(r.dev(), 95, 0, 10, 5, 1), -1);
  EXPECT_EQ(fill(r.dev(), 0, 48, 10, 5, 1), -1);
  EXPECT_EQ(fill(r.dev(), -1, 0, 10, 5, 1), -1);
  EXPECT_EQ(fill(r.dev(), 0, 0, 0, 5, 1), 0);
  uint8_t bits[4] = {};
  EXPECT_EQ(dev_proc_copy_mono(r.dev())(r.dev(), bits, -1, 1, 0, 0, 8, 1, 0, 1), -1);
}

}  // namespace
