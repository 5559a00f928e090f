// Memory image devices: sizes and limits, the one-bit word order and masks,
// copy_mono's operations against a per-pixel model, palettes and the
// nearest-colour rule, true-colour packing, bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "paint_support.h"

namespace {

using namespace paint_test;

// Drives memory image devices directly through their procedure tables, without selecting them into
// a graphics state. A test usually makes and opens a device, presets its bitmap with memset, calls
// a drawing procedure and compares the result, either in standard byte order through line_of or as
// stored through md->base. The one-bit copy is checked against a model that works out each pixel
// separately, and the one-bit tiling against the default tiling run on a second device. Drawing
// calls return 0 when done and -1 when they decline, and the tests rely on that difference.
const float black_white[6] = {0, 0, 0, 1, 1, 1};

struct DeviceMemory : PaintFixture {
  // Opens the device by its own procedure and not by kr_setdevice, so the bitmap is not erased and
  // tests must preset the bytes they compare. It returns null when making the device fails, which
  // callers have to check before use.
  memory_device* open_device(int w, int h, int colors, const float* palette) {
    memory_device* md = make_image_device(w, h, colors, palette);
    if (md) {
      EXPECT_EQ(md->dev.procs->open(&md->dev), 0);
    }
    return md;
  }
  device_procs procs(memory_device* md) { return *md->dev.procs; }
};

// Lines are padded to a multiple of 4 bytes, and each line costs 4 bytes more in the block. For
// 252 x 252 with 256 colours that is 256 x 252 + 768 = 65280, which fits. For 32767 true-colour
// pixels a line needs 98301 bytes, which would wrap to 32765 in 16 bits; 21842 pixels need 65526,
// padded to 65528, the widest case accepted here.
TEST_F(DeviceMemory, SizesAndTheSixtyFourKilobyteLimit) {
  struct {
    int w, h, colors;
    int code;
    int raster;
  } const cases[] = {
      {100, 10, 2, 0, 16},             // 13 bytes of pixels padded to 16
      {1000, 60, 2, 0, 128},           // (128 + 4) x 60 = 7920
      {4000, 130, 2, 0, 500},          // (500 + 4) x 130 = 65520
      {4000, 131, 2, e_limitcheck, 0}, // 66024
      {10, 10, -24, 0, 32},
      {10, 10, -32, 0, 40},
      {3, 10, 256, 0, 4},
      // The palette shares the bitmap's block: 65280 + 768 bytes is too much.
      {252, 255, 256, e_limitcheck, 0},
      {252, 252, 256, 0, 252},
      {0, 10, 2, e_rangecheck, 0},
      {10, -1, 2, e_rangecheck, 0},
      {10, 10, 3, e_rangecheck, 0},
      {10, 10, 24, e_rangecheck, 0},
      // 32767 x 3 bytes per line does not fit a 16-bit raster: it must not
      // wrap to a short one.
      {32767, 1, -24, e_limitcheck, 0},
      {21842, 1, -24, 0, 65528},
  };
  // White everywhere but black at entry 0. The first two entries alone are then a valid black and
  // white palette, so one array serves the 2-colour and the 256-colour cases.
  std::vector<float> palette(3 * 256, 1.0f);
  palette[0] = palette[1] = palette[2] = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " colours " + std::to_string(c.colors));
    device* d = nullptr;
    const matrix m = make_matrix(1, 0, 0, 1, 0, 0);
    // The same array is passed for the counts 3 and 24, so they are refused for the count itself
    // and not for missing entries.
    EXPECT_EQ(kr_makeimagedevice(&d, &m, c.w, c.h, palette.data(), c.colors, device_alloc), c.code);
    if (c.code == 0) {
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(mem_device_of(d)->raster, c.raster);
      EXPECT_EQ(d->is_open, 0);
    }
  }
}

TEST_F(DeviceMemory, CopyingScanLines) {
  memory_device* md = open_device(100, 5, 2, black_white);
  ASSERT_NE(md, nullptr);
  // 100 pixels need 13 bytes; this is the length without the padding, while the raster is 16.
  // Copied lines are packed at this length.
  EXPECT_EQ(mem_line_bytes(md), 13u);
  uint8_t buffer[40];
  EXPECT_EQ(mem_copy_scan_lines(md, 0, buffer, 26), 2);
  // Lines are copied whole: 25 bytes hold one line of 13 and the 12 left over stay unused.
  EXPECT_EQ(mem_copy_scan_lines(md, 0, buffer, 25), 1);
  EXPECT_EQ(mem_copy_scan_lines(md, 4, buffer, 40), 1);  // only the lines left
  EXPECT_EQ(mem_copy_scan_lines(md, 5, buffer, 40), 0);
  EXPECT_EQ(mem_copy_scan_lines(md, 0, buffer, 12), 0);
}

TEST_F(DeviceMemory, OneBitLinesAreSwappedSixteenBitWords) {
  memory_device* md = open_device(64, 2, 2, black_white);  // colour 1 (white) sets bits
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md->swapped, 1);
  auto fill = md->dev.procs->fill_rectangle;
  // Two lines of 8 bytes each. The device was opened but not erased, so the bits must be cleared
  // before single ones are tested.
  memset(md->base, 0, 16);
  auto words = reinterpret_cast<uint16_t*>(md->base);
  // The leftmost pixel of each group of 16 is the top bit of its word, so pixel 15 is the lowest
  // bit. On a little-endian machine that puts it in byte 0, not byte 1.
  ASSERT_EQ(fill(&md->dev, 15, 0, 1, 1, 1), 0);
  EXPECT_EQ(words[0], 0x0001);  // bit 0 of word 0
  EXPECT_EQ(words[1], 0);
  ASSERT_EQ(fill(&md->dev, 16, 0, 1, 1, 1), 0);
  EXPECT_EQ(words[1], 0x8000);  // bit 15 of word 1
  // In standard order: pixel 15 is bit 0 of byte 1, pixel 16 bit 7 of byte 2.
  EXPECT_EQ(line_of(md, 0), (std::vector<uint8_t>{0, 0x01, 0x80, 0, 0, 0, 0, 0}));
  // Pixels 3 to 42: the low five bits of byte 0 give 0x1F, bytes 1 to 4 are full, and pixels 40 to
  // 42 are the top three bits of byte 5, 0xE0.
  ASSERT_EQ(fill(&md->dev, 3, 1, 40, 1, 1), 0);
  EXPECT_EQ(line_of(md, 1), (std::vector<uint8_t>{0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0, 0}));
  // Clearing pixels 5 to 24 leaves pixels 3 and 4 in byte 0, 0x18, empties bytes 1 and 2, and
  // takes the top bit off byte 3, 0x7F.
  ASSERT_EQ(fill(&md->dev, 5, 1, 20, 1, 0), 0);
  EXPECT_EQ(line_of(md, 1), (std::vector<uint8_t>{0x18, 0, 0, 0x7F, 0xFF, 0xE0, 0, 0}));
  // Reading out leaves the device in swapped order; unswapping converts it.
  EXPECT_EQ(words[1], 0x8000);
  mem_unswap_bits(md);
  EXPECT_EQ(md->swapped, 0);
  // Now the raw bytes are in standard order, so pixel 15 is found in byte 1 without going through
  // line_of.
  EXPECT_EQ(md->base[1], 0x01);
  EXPECT_EQ(md->base[2], 0x80);
  EXPECT_EQ(line_of(md, 0), (std::vector<uint8_t>{0, 0x01, 0x80, 0, 0, 0, 0, 0}));
  mem_unswap_bits(md);  // nothing more to do
  EXPECT_EQ(md->base[1], 0x01);
  // open rebuilds the line table and the flag and keeps the contents.
  ASSERT_EQ(md->dev.procs->open(&md->dev), 0);
  EXPECT_EQ(md->swapped, 1);
}

TEST_F(DeviceMemory, BlackSetsBitsWithAWhiteThenBlackPalette) {
  memory_device* md = open_device(16, 1, 2, white_black);
  ASSERT_NE(md, nullptr);
  // The value is a 16-bit mask of ones and not a plain flag, ready to be combined with a whole
  // word of the bitmap.
  EXPECT_EQ(md->palette_inverted, 0xFFFF);
  memset(md->base, 0, 4);
  auto fill = md->dev.procs->fill_rectangle;
  // The stored bit is the colour turned round by the palette: black, colour 0, sets pixels 0 to 3
  // to give 0xF0, and white then clears pixels 1 and 2, leaving 0x90.
  ASSERT_EQ(fill(&md->dev, 0, 0, 4, 1, 0), 0);  // black
  EXPECT_EQ(line_of(md, 0), (std::vector<uint8_t>{0xF0, 0}));
  ASSERT_EQ(fill(&md->dev, 1, 0, 2, 1, 1), 0);  // white
  EXPECT_EQ(line_of(md, 0), (std::vector<uint8_t>{0x90, 0}));
  // A one-bit device has just colours 0 and 1, so 2 is refused, while no_color is accepted.
  EXPECT_EQ(fill(&md->dev, 1, 0, 2, 1, 2), -1);
  EXPECT_EQ(fill(&md->dev, 1, 0, 2, 1, no_color), 0);
}

// These procedures do not clip: a rectangle that sticks out by a single pixel is refused as a
// whole, so callers must clip first. At width 20, x = 16 with 5 pixels ends at 21; at height 10, y
// = 6 with 5 rows ends at 11.
TEST_F(DeviceMemory, DrawingOutsideTheDeviceIsRefused) {
  memory_device* mono_dev = open_device(20, 10, 2, black_white);
  memory_device* rgb = open_device(20, 10, -24, nullptr);
  for (memory_device* md : {mono_dev, rgb}) {
    const device_procs p = procs(md);
    device* d = &md->dev;
    uint8_t src[8] = {};
    EXPECT_EQ(p.fill_rectangle(d, -1, 0, 5, 5, 1), -1);
    EXPECT_EQ(p.fill_rectangle(d, 16, 0, 5, 5, 1), -1);
    EXPECT_EQ(p.fill_rectangle(d, 0, 6, 5, 5, 1), -1);
    EXPECT_EQ(p.fill_rectangle(d, 30, 30, 0, 5, 1), 0);  // empty: nothing, whatever the place
    EXPECT_EQ(p.copy_mono(d, src, 0, 1, 0, -1, 8, 2, 0, 1), -1);
    EXPECT_EQ(p.copy_color(d, src, 0, 1, 19, 0, 2, 1), -1);
  }
}

// copy_mono on the one-bit device against a per-pixel model, for every
// pair of colours, both palettes, and unaligned source and destination.
TEST_F(DeviceMemory, OneBitCopyMonoMatchesThePixelModel) {
  const color_index colours[3] = {no_color, 0, 1};
  // Source bit offset, destination x, width and height. The places include spans that cross 16-bit
  // words, a single pixel, a copy ending at the right edge (48 + 16 = 64) and a full line from an
  // unaligned source.
  struct {
    int data_x, x, w, h;
  } const places[] = {{0, 0, 16, 2}, {5, 11, 37, 3}, {13, 2, 9, 2}, {0, 33, 1, 1}, {7, 48, 16, 2}, {3, 0, 64, 1}};
  for (const float* palette : {black_white, white_black}) {
    memory_device* md = open_device(64, 4, 2, palette);
    ASSERT_NE(md, nullptr);
    const int inverted = md->palette_inverted ? 1 : 0;
    for (const auto& at : places)
      for (color_index zero : colours)
        for (color_index one : colours) {
          SCOPED_TRACE(testing::Message() << "inverted " << inverted << " data_x " << at.data_x << " x " << at.x
                                          << " w " << at.w << " zero " << int(zero) << " one " << int(one));
          // Destination: a pattern; source: another, exactly as large as needed.
          for (int y = 0; y < 4; y++)
            for (int b = 0; b < 8; b++) md->base[y * 8 + b] = uint8_t(0x35 * (b + 1) + 0x1B * y);
          // The old picture is read pixel by pixel with mono_bit, so the model does not depend on
          // how the words are stored.
          std::vector<std::vector<bool>> before(4, std::vector<bool>(64));
          for (int y = 0; y < 4; y++)
            for (int x = 0; x < 64; x++) before[y][x] = mono_bit(md, x, y);
          // Just enough bytes for the bits used: offset 13 with 9 pixels needs 22 bits, so 3
          // bytes. The vector has no spare bytes after its last row.
          const int raster = (at.data_x + at.w + 7) / 8;
          std::vector<uint8_t> src(size_t(raster) * at.h);
          for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t(0xA7 * (i + 3) ^ (i << 2));
          const int code = md->dev.procs->copy_mono(&md->dev, src.data(), int16_t(at.data_x), uint16_t(raster),
                                                    int16_t(at.x), 0, int16_t(at.w), int16_t(at.h), zero, one);
          // With both colours transparent there is nothing to paint, and copy_mono declines with
          // -1 instead of returning 0.
          if (zero == no_color && one == no_color) {
            EXPECT_EQ(code, -1);
            continue;
          }
          ASSERT_EQ(code, 0);
          int wrong = 0;
          for (int y = 0; y < 4; y++)
            for (int x = 0; x < 64; x++) {
              // Pixels outside the rectangle, and those whose colour is transparent, must keep
              // their old value.
              bool want = before[y][x];
              if (y < at.h && x >= at.x && x < at.x + at.w) {
                // Source bits count from the left of each byte. With data_x 13 and x 2, pixel 2
                // reads bit 13, which is byte 1 shifted right by 7 - 5 = 2.
                const int sb = at.data_x + x - at.x;
                const bool s = (src[y * raster + sb / 8] >> (7 - sb % 8)) & 1;
                const color_index c = s ? one : zero;
                // The stored bit is the colour exchanged when the palette is inverted: colour 0 is
                // stored as 1 if white comes first in the palette.
                if (c != no_color) want = (c ^ inverted) != 0;
              }
              // The whole 64 x 4 bitmap is compared, so a stray write beside the rectangle counts
              // as an error too.
              wrong += mono_bit(md, x, y) != want;
            }
          EXPECT_EQ(wrong, 0);
        }
  }
}

// The one-bit device tiles 16-pixel-wide tiles itself; the result must be
// exactly the default tiling's.
TEST_F(DeviceMemory, OneBitTilingMatchesTheDefaultTiling) {
  uint8_t bits[4 * 7];
  for (int i = 0; i < 28; i++) bits[i] = uint8_t(0x9D * (i + 1) ^ (i << 3));
  // Rows are 4 bytes apart but only 2 hold tile pixels. The other 2 are filled with the pattern as
  // well, so reading them by mistake would change the picture.
  const tile_bitmap tile{bits, 4, 16, 7};
  const color_index pairs[][2] = {{0, 1}, {1, 0}, {0, 0}, {1, 1}, {no_color, no_color}};
  // Position, size and phase. The rectangles include some higher than the 7-row tile, so its rows
  // repeat, one that ends exactly at the corner (64, 20), and one with negative phases.
  struct {
    int x, y, w, h, px, py;
  } const rects[] = {{0, 0, 64, 20, 0, 0}, {3, 2, 40, 9, 5, 3}, {17, 1, 9, 4, 15, 6}, {5, 0, 3, 2, 1, 1},
                     {31, 5, 33, 15, 9, 13}, {0, 0, 16, 1, -3, -8}};
  for (const float* palette : {black_white, white_black}) {
    memory_device* a = open_device(64, 20, 2, palette);
    memory_device* b = open_device(64, 20, 2, palette);
    for (const auto& c : pairs)
      for (const auto& r : rects) {
        SCOPED_TRACE(testing::Message() << "rect at " << r.x << "," << r.y << " phase " << r.px << "," << r.py
                                        << " colours " << int(c[0]) << "," << int(c[1]));
        // Both bitmaps start from the same pattern, so untouched bits agree and a difference can
        // come only from the tiling.
        memset(a->base, 0x3C, a->raster * 20u);
        memset(b->base, 0x3C, b->raster * 20u);
        ASSERT_EQ(a->dev.procs->tile_rectangle(&a->dev, &tile, int16_t(r.x), int16_t(r.y), int16_t(r.w),
                                               int16_t(r.h), c[0], c[1], int16_t(r.px), int16_t(r.py)),
                  0);
        ASSERT_EQ(dev_default_tile_rectangle(&b->dev, &tile, int16_t(r.x), int16_t(r.y), int16_t(r.w),
                                             int16_t(r.h), c[0], c[1], int16_t(r.px), int16_t(r.py)),
                  0);
        // Both devices have the same size and store words the same way, so their raw bytes can be
        // compared without converting them.
        EXPECT_EQ(memcmp(a->base, b->base, a->raster * 20u), 0);
      }
    // Other widths and transparent colours are left to the default tiling.
    const tile_bitmap narrow{bits, 4, 15, 7};
    // -1 means the device did not do the tiling, and the caller has to use the default one. A
    // width of 15 is declined here, and below so is a single transparent colour, whereas the pair
    // with both colours transparent is accepted above.
    EXPECT_EQ(a->dev.procs->tile_rectangle(&a->dev, &narrow, 0, 0, 30, 5, 0, 1, 0, 0), -1);
    EXPECT_EQ(a->dev.procs->tile_rectangle(&a->dev, &tile, 0, 0, 30, 5, no_color, 1, 0, 0), -1);
  }
}

TEST_F(DeviceMemory, EightBitPaletteAndNearestColour) {
  std::vector<float> palette(3 * 256, 1.0f);  // white everywhere ...
  palette[0] = palette[1] = palette[2] = 0;   // ... but black at 0
  // Takes levels from 0 to 255 and stores them as fractions, so the device should turn them back
  // into the same levels.
  auto set = [&](int i, float r, float g, float b) {
    palette[3 * i] = r / 255, palette[3 * i + 1] = g / 255, palette[3 * i + 2] = b / 255;
  };
  set(3, 110, 10, 10);
  set(7, 10, 110, 10);
  memory_device* md = open_device(8, 2, 256, palette.data());
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md->dev.is_color, 1);
  auto p = procs(md);
  device* d = &md->dev;
  // From (60, 60, 10), entry 3 and entry 7 each differ by 50 in two components, and black is
  // farther away. The tie goes to the lower index.
  EXPECT_EQ(p.rgb_to_color(d, 60, 60, 10), 3u) << "equally near entries: the earlier one";
  EXPECT_EQ(p.rgb_to_color(d, 10, 100, 10), 7u);
  EXPECT_EQ(p.rgb_to_color(d, 0, 0, 0), 0u);
  // Most of the palette is white, and index 1 is the first such entry.
  EXPECT_EQ(p.rgb_to_color(d, 255, 255, 255), 1u);
  uint16_t rgb[3];
  EXPECT_EQ(p.color_to_rgb(d, 3, rgb), 0);
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{110, 10, 10}));
  ASSERT_EQ(p.fill_rectangle(d, 1, 0, 3, 2, 7), 0);
  // Byte 0 and bytes 4 to 7 were never set, so the expected line takes them from the bitmap itself
  // and checks only that pixels 1 to 3 became 7.
  EXPECT_EQ(line_of(md, 1), (std::vector<uint8_t>{md->base[8], 7, 7, 7, md->base[12], md->base[13], md->base[14],
                                                  md->base[15]}));
  // copy_mono: colours whose low 16 bits are all ones leave pixels alone.
  memset(md->base, 9, 16);
  const uint8_t src[1] = {0xA5};
  // 0xA5 is 10100101: its ones are painted with 3, and its zeros, given the colour 0xFFFF, keep
  // the 9 that was there.
  ASSERT_EQ(p.copy_mono(d, src, 0, 1, 0, 0, 8, 1, 0xFFFF, 3), 0);
  EXPECT_EQ(line_of(md, 0), (std::vector<uint8_t>{3, 9, 3, 9, 9, 3, 9, 3}));
  // Starting at source bit 1 the bits are 0100101. Zeros become 5, ones are transparent, and the
  // eighth pixel lies outside the copy.
  ASSERT_EQ(p.copy_mono(d, src, 1, 1, 0, 1, 7, 1, 5, no_color), 0);
  EXPECT_EQ(line_of(md, 1), (std::vector<uint8_t>{5, 9, 5, 5, 9, 5, 9, 9}));
}

TEST_F(DeviceMemory, TrueColourPacking) {
  memory_device* d24 = open_device(4, 2, -24, nullptr);
  memory_device* d32 = open_device(4, 2, -32, nullptr);
  ASSERT_TRUE(d24 && d32);
  for (memory_device* md : {d24, d32}) {
    auto p = procs(md);
    device* d = &md->dev;
    EXPECT_EQ(md->palette_size, 0);
    EXPECT_EQ(p.rgb_to_color(d, 255, 0, 0), 0x0000FF00u);
    // Red, green and blue go into bytes 1, 2 and 3 of the colour, counted from the lowest; byte 0
    // stays zero.
    EXPECT_EQ(p.rgb_to_color(d, 1, 2, 3), 0x03020100u);
    uint16_t rgb[3];
    EXPECT_EQ(p.color_to_rgb(d, 0x03020100u, rgb), 0);
    EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(p.fill_rectangle(d, 1, 0, 3, 1, p.rgb_to_color(d, 255, 0, 0)), 0);
  }
  // At 3 bytes a pixel, offset 3 is pixel 1 and offset 9 is pixel 3, the first and last ones
  // painted.
  EXPECT_EQ(std::vector<uint8_t>(d24->base + 3, d24->base + 6), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(d24->base + 9, d24->base + 12), (std::vector<uint8_t>{255, 0, 0}));
  // At 4 bytes a pixel the unused low byte is stored first, so red follows a zero.
  EXPECT_EQ(std::vector<uint8_t>(d32->base + 4, d32->base + 8), (std::vector<uint8_t>{0, 255, 0, 0}));
  // copy_mono writes the two colours' bytes per pixel; copy_color copies rows.
  const uint8_t bits[1] = {0x60};
  auto p = procs(d24);
  // 0x60 starts with 0110, so pixels 0 and 3 get the colour and 1 and 2 are left alone. Packing a
  // true colour does not need the device, which is why null can be passed to rgb_to_color here.
  ASSERT_EQ(p.copy_mono(&d24->dev, bits, 0, 1, 0, 1, 4, 1, p.rgb_to_color(nullptr, 7, 8, 9), no_color), 0);
  EXPECT_EQ(line_of(d24, 1)[0], 7);
  EXPECT_EQ(line_of(d24, 1)[9], 7);
  const uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  // Two pixels of three bytes land at x = 1, so they replace bytes 3 to 8 of the line.
  ASSERT_EQ(p.copy_color(&d24->dev, row, 0, 6, 1, 1, 2, 1), 0);
  const auto l = line_of(d24, 1);
  EXPECT_EQ(std::vector<uint8_t>(l.begin() + 3, l.begin() + 9), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
