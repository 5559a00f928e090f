// The direct "vga" and "ega" devices: colours, the register set-up of
// fills and bitmaps, and every colour pair of copy_mono against the pixels
// it must leave.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "devices/device_defaults.h"
#include "devices/ega_vga_device.h"
#include "devices/vga_adapter.h"
#include "interp/errors.h"

namespace {

// Drives the screen devices through their procedure tables on the adapter from vga_screen(), and
// checks both the registers they write and the pixels they leave. The fixture opens a device, and
// pixel() reads the result back a row at a time. Tests that look at registers install a hook that
// appends to a log shared by the whole file, so they clear it between the operations they compare.
std::vector<std::pair<uint8_t, uint8_t>> gc_log;  // (register, value)
// A data write does not name its register, so the last index written is kept here to label the
// data values that follow.
uint8_t gc_index_seen;
void watch(uint16_t port, uint8_t value) {
  if (port == port_gc_index) gc_index_seen = value;
  if (port == port_gc_data) gc_log.emplace_back(gc_index_seen, value);
  // The sequencer's index is not looked at: each of its data writes counts as a map mask. 0x80
  // keeps these apart from graphics controller registers.
  if (port == port_seq_data) gc_log.emplace_back(0x80 | seq_map_mask, value);  // map mask, marked
}

std::vector<uint8_t> logged(uint8_t reg) {
  std::vector<uint8_t> v;
  for (auto& [r, value] : gc_log)
    if (r == reg) v.push_back(value);
  return v;
}

class DirectScreen : public ::testing::Test {
 protected:
  ega_vga_device vga = vga_device_template;
  device* dev = &vga.dev;
  vga_adapter* a = vga_screen();
  void SetUp() override {
    // Set before the open, which fails on an adapter that lacks the device's mode, as the last
    // test shows.
    vga_set_kind(a, vga_kind_vga);
    ASSERT_EQ(dev->procs->open(dev), 0);
    gc_log.clear();
  }
  void TearDown() override {
    // Taken out first, so that the close's own port writes do not reach the log.
    vga_out_hook = nullptr;
    dev->procs->close(dev);
  }
  int pixel(int x, int y) {
    uint8_t line[640];
    vga_scan_line(a, y, line);
    return line[x];
  }
};

TEST_F(DirectScreen, ColoursMapBothWays) {
  auto c = [&](int r, int g, int b) { return dev->procs->rgb_to_color(dev, uint16_t(r), uint16_t(g), uint16_t(b)); };
  EXPECT_EQ(c(3, 3, 3), 15u);
  EXPECT_EQ(c(2, 0, 0), 4u);
  EXPECT_EQ(c(1, 1, 1), 8u);
  EXPECT_EQ(c(0, 0, 0), 0u);
  EXPECT_EQ(c(2, 2, 2), 7u);
  uint16_t rgb[3];
  dev->procs->color_to_rgb(dev, 8, rgb);
  EXPECT_EQ(rgb[0], 1);
  EXPECT_EQ(rgb[1], 1);
  EXPECT_EQ(rgb[2], 1);
  for (color_index i = 0; i < 16; i++) {
    dev->procs->color_to_rgb(dev, i, rgb);
    EXPECT_EQ(c(rgb[0], rgb[1], rgb[2]), i) << i;
  }
}

TEST_F(DirectScreen, FillsUseTheBitMasksOfTheirPartialBytes) {
  vga_out_hook = watch;
  ASSERT_EQ(dev->procs->fill_rectangle(dev, 7, 0, 1, 1, 3), 0);
  // Pixel 7 is the lowest bit of byte 0, hence 0x01; the closing 0xFF puts the mask back.
  EXPECT_EQ(logged(gc_bit_mask), (std::vector<uint8_t>{0x01, 0xFF}));
  EXPECT_EQ(logged(gc_set_reset), (std::vector<uint8_t>{3}));
  EXPECT_EQ(logged(gc_enable_set_reset), (std::vector<uint8_t>{0x0F, 0x00}));
  gc_log.clear();
  ASSERT_EQ(dev->procs->fill_rectangle(dev, 3, 5, 10, 2, 12), 0);
  // Pixels 3 to 12 are the last five bits of byte 0 (0x1F) and the first five of byte 1 (0xF8).
  EXPECT_EQ(logged(gc_bit_mask), (std::vector<uint8_t>{0x1F, 0xF8, 0xFF}));
  gc_log.clear();
  ASSERT_EQ(dev->procs->fill_rectangle(dev, 8, 9, 24, 1, 12), 0);  // whole bytes only
  EXPECT_EQ(logged(gc_bit_mask), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(pixel(7, 0), 3);
  EXPECT_EQ(pixel(6, 0), 0);
  for (int x = 0; x < 16; x++) EXPECT_EQ(pixel(x, 6), x >= 3 && x < 13 ? 12 : 0) << x;
}

TEST_F(DirectScreen, RectanglesOutsideTheScreenAreRefusedAndEmptyOnesIgnored) {
  EXPECT_EQ(dev->procs->fill_rectangle(dev, 630, 0, 11, 1, 1), -1);
  EXPECT_EQ(dev->procs->fill_rectangle(dev, 0, 479, 1, 2, 1), -1);
  EXPECT_EQ(dev->procs->fill_rectangle(dev, -1, 0, 2, 1, 1), -1);
  // A width of zero succeeds even with the corner far outside, so emptiness is decided before the
  // bounds.
  EXPECT_EQ(dev->procs->fill_rectangle(dev, 700, 900, 0, 5, 1), 0);
  const uint8_t bits[2] = {0xFF, 0xFF};
  EXPECT_EQ(dev->procs->copy_mono(dev, bits, 0, 2, 639, 0, 2, 1, 0, 15), -1);
  EXPECT_EQ(dev->procs->copy_mono(dev, bits, 0, 2, 0, 0, 3, -1, 0, 15), 0);
}

TEST_F(DirectScreen, TwoColoursWithPlanesTheOtherLacksFillThenXorTheInvertedSource) {
  vga_out_hook = watch;
  const uint8_t bits[1] = {0xA5};
  // 0 bits get colour 2 and 1 bits colour 4. After a fill with 4, the planes to flip under 0 bits
  // are 2 ^ 4 = 6, and 4 ^ 6 gives 2.
  ASSERT_EQ(dev->procs->copy_mono(dev, bits, 0, 1, 16, 2, 8, 1, 2, 4), 0);
  // The fill: set/reset 4 on every plane; then map mask 6 with XOR.
  EXPECT_EQ(logged(gc_set_reset).front(), 4);
  const auto maps = logged(0x80 | seq_map_mask);
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(maps.front(), 6);
  EXPECT_EQ(logged(gc_data_rotate).front(), gc_xor);
  for (int i = 0; i < 8; i++) EXPECT_EQ(pixel(16 + i, 2), (0xA5 >> (7 - i)) & 1 ? 4 : 2) << i;
}

TEST_F(DirectScreen, WideTilesAndZeroPhasesAreTiledOtherTilesAreLeftToTheCaller) {
  uint8_t data[4 * 3] = {};
  tile_bitmap narrow{data, 2, 12, 4};
  EXPECT_EQ(dev->procs->tile_rectangle(dev, &narrow, 0, 0, 40, 40, 0, 15, 0, 0), -1);
  tile_bitmap wide{data, 3, 16, 4};
  EXPECT_EQ(dev->procs->tile_rectangle(dev, &wide, 0, 0, 40, 40, 0, 15, 1, 0), -1);
  EXPECT_EQ(dev->procs->tile_rectangle(dev, &wide, 0, 0, 40, 40, no_color, 15, 0, 0), -1);
  // A 16 x 3 tile with colours 2 and 13 (they agree on no plane but 2 and 13
  // differ everywhere except... plane 2: 13 has it, 2 has not).
  for (int r = 0; r < 3; r++) data[3 * r] = uint8_t(0xC3 ^ r), data[3 * r + 1] = uint8_t(0x5A + r);
  // Rows lie 3 bytes apart though 16 pixels need 2, so stepping by the width instead would show as
  // wrong pixels.
  tile_bitmap t{data, 3, 16, 3};
  ASSERT_EQ(dev->procs->tile_rectangle(dev, &t, 5, 7, 30, 8, 2, 13, 0, 0), 0);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 48; x++) {
      // The tile is anchored at the screen's origin, not the rectangle's corner. Pixel (5,7) takes
      // row 7 % 3 = 1, first byte 0xC3 ^ 1 = 0xC2; bit 5 from the left is 0, so colour 2.
      const int want_in = (data[3 * (y % 3) + (x % 16) / 8] >> (7 - x % 8)) & 1 ? 13 : 2;
      const bool in = x >= 5 && x < 35 && y >= 7 && y < 15;
      ASSERT_EQ(pixel(x, y), in ? want_in : 0) << x << "," << y;
    }
}

TEST_F(DirectScreen, CopyColourWritesNibbles) {
  const uint8_t src[2][3] = {{0x12, 0x3F, 0xA0}, {0xFE, 0xDC, 0xBA}};
  // The source offset counts pixels, two to a byte, high nibble first: from 1, the bytes 0x12 0x3F
  // 0xA0 give 2, 3, 15, 10.
  ASSERT_EQ(dev->procs->copy_color(dev, &src[0][0], 1, 3, 9, 4, 4, 2), 0);
  const int want[2][4] = {{2, 3, 15, 10}, {14, 13, 12, 11}};
  for (int r = 0; r < 2; r++)
    for (int i = 0; i < 4; i++) EXPECT_EQ(pixel(9 + i, 4 + r), want[r][i]);
  EXPECT_EQ(pixel(8, 4), 0);
  EXPECT_EQ(pixel(13, 4), 0);
  EXPECT_EQ(a->gc[gc_mode], 0);
  EXPECT_EQ(a->gc[gc_bit_mask], 0xFF);
}

// Every colour pair, from every set-up row: random bits at odd offsets over
// a random background; 0 bits must show zero, 1 bits one, no_color the
// background.
TEST_F(DirectScreen, CopyMonoPaintsEveryColourPairExactly) {
  const color_index colors[] = {no_color, 0, 15, 1, 2, 4, 6, 7, 8, 9, 13, 14};
  std::mt19937 rng(6);
  uint8_t bits[12 * 8];
  uint8_t background[30][40];
  for (color_index zero : colors)
    for (color_index one : colors) {
      for (auto& b : bits) b = static_cast<uint8_t>(rng());
      for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++) {
          background[y][x] = static_cast<uint8_t>(rng() % 16);
          // The background is painted through the device itself, so this test depends on
          // single-pixel fills working.
          dev->procs->fill_rectangle(dev, int16_t(x), int16_t(y), 1, 1, background[y][x]);
        }
      // These ranges vary the bit alignment of source and target, yet keep the copy within the
      // compared area: at most 8 + 28 = 36 of 40 columns.
      const int x0 = 3 + int(rng() % 6), y0 = 2, w = 9 + int(rng() % 20), h = 8, data_x = int(rng() % 13);
      ASSERT_EQ(dev->procs->copy_mono(dev, bits, int16_t(data_x), 12, int16_t(x0), int16_t(y0), int16_t(w),
                                      int16_t(h), zero, one),
                0);
      for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++) {
          int want = background[y][x];
          if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) {
            // b is the bit's place in the source row: with data_x 5, the pixel at x0 + 4 is bit 9,
            // so byte 1, shift 6.
            const int b = data_x + x - x0;
            const color_index c = (bits[(y - y0) * 12 + b / 8] >> (7 - b % 8)) & 1 ? one : zero;
            if (c != no_color) want = int(c);
          }
          ASSERT_EQ(pixel(x, y), want) << "zero " << int(zero) << " one " << int(one) << " at " << x << "," << y;
        }
      EXPECT_EQ(a->gc[gc_data_rotate], gc_replace);
      EXPECT_EQ(a->gc[gc_enable_set_reset], 0);
      EXPECT_EQ(a->map_mask, 0x0F);
    }
}

TEST_F(DirectScreen, TallRequestsAreDoneInPiecesWithTheSameResult) {
  // With at most 7 lines to a piece, 20 lines take three: 7, 7 and 6. Lost or doubled lines would
  // show at the joins.
  vga.max_lines = 7;
  ASSERT_EQ(dev->procs->fill_rectangle(dev, 2, 1, 5, 20, 9), 0);
  std::vector<uint8_t> bits(20, 0x96);
  ASSERT_EQ(dev->procs->copy_mono(dev, bits.data(), 0, 1, 10, 1, 8, 20, 1, 14), 0);
  for (int y = 0; y < 22; y++) {
    EXPECT_EQ(pixel(2, y), y >= 1 && y < 21 ? 9 : 0) << y;
    EXPECT_EQ(pixel(10, y), y >= 1 && y < 21 ? 14 : 0) << y;
    EXPECT_EQ(pixel(11, y), y >= 1 && y < 21 ? 1 : 0) << y;
  }
}

TEST(DirectScreenModes, OpenSetsTheModeAndCloseRestoresTheOneFoundFirst) {
  vga_adapter* a = vga_screen();
  vga_set_kind(a, vga_kind_vga);
  ega_vga_device ega = ega_device_template;
  ASSERT_EQ(ega.dev.procs->open(&ega.dev), 0);
  EXPECT_EQ(vga_bios_get_mode(a), 0x10);
  EXPECT_EQ(a->height, 350);
  // Finding text mode here relies on earlier tests having closed their devices, as the fixture's
  // TearDown does.
  EXPECT_EQ(ega_vga_saved_mode(), vga_text_mode);
  ega.dev.procs->close(&ega.dev);
  EXPECT_EQ(vga_bios_get_mode(a), vga_text_mode);
  // An adapter without the mode: the device cannot open.
  vga_set_kind(a, vga_kind_ega);
  ega_vga_device vga = vga_device_template;
  testing::internal::CaptureStderr();
  EXPECT_EQ(vga.dev.procs->open(&vga.dev), e_ioerror);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("mode 0x12"), std::string::npos);
  vga_set_kind(a, vga_kind_vga);
}

}  // namespace
