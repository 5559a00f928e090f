// The emulated EGA/VGA adapter: each register's effect on the planes and
// the latches, against bit patterns worked by hand, the BIOS modes, and
// the block routines against byte-by-byte reads and writes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "devices/vga_adapter.h"

namespace {

// Drives the emulated adapter through its registers and checks the plane bytes, latches, scan
// lines and dirty rows that result. The write tests follow one path: bytes go straight into the
// planes, registers are programmed, vga_read loads the latches, vga_write combines them with the
// value, and the planes are compared. The adapter is shared, so the set-up selects the VGA kind
// before mode 0x12, which an EGA refuses, and the tear-down puts the kind back. Tests program just
// the registers they are about and rely on the set-up for the rest.
class Adapter : public ::testing::Test {
 protected:
  vga_adapter* a = vga_screen();
  void SetUp() override {
    vga_set_kind(a, vga_kind_vga);
    ASSERT_TRUE(vga_bios_set_mode(a, 0x12));
  }
  void TearDown() override { vga_set_kind(a, vga_kind_vga); }
  // Stores past the map mask and the write modes and leaves the latches as they were, so a
  // vga_read must follow before a write can merge these bytes.
  void put(uint32_t off, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    a->plane[0][off] = p0, a->plane[1][off] = p1, a->plane[2][off] = p2, a->plane[3][off] = p3;
  }
  void expect(uint32_t off, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    EXPECT_EQ(a->plane[0][off], p0) << "plane 0";
    EXPECT_EQ(a->plane[1][off], p1) << "plane 1";
    EXPECT_EQ(a->plane[2][off], p2) << "plane 2";
    EXPECT_EQ(a->plane[3][off], p3) << "plane 3";
  }
};

TEST_F(Adapter, SetResetUnderTheBitMaskKeepsTheLatchedPixelsOutsideIt) {
  put(10, 0x81, 0xFF, 0x00, 0x0F);
  vga_gc(a, gc_set_reset, 0x5);
  vga_gc(a, gc_enable_set_reset, 0x0F);
  // Set/reset 0x5 gives ones to planes 0 and 2 and zeros to 1 and 3, but only in bits 2 to 5.
  // Plane 0 becomes (0xFF & 0x3C) | (0x81 & 0xC3) = 0xBD.
  vga_gc(a, gc_bit_mask, 0x3C);
  (void)vga_read(a, 10);
  vga_write(a, 10, 0x00);  // the value does not matter: every plane takes set/reset
  expect(10, 0xBD, 0xC3, 0x3C, 0x03);
}

TEST_F(Adapter, EnableSetResetMixesSetResetAndData) {
  put(0, 0, 0, 0, 0);
  // All four bits are one, so 0xFF in a plane shows that it took set/reset, and 0x5A that it took
  // the data.
  vga_gc(a, gc_set_reset, 0x0F);
  vga_gc(a, gc_enable_set_reset, 0x03);  // planes 0 and 1 from set/reset, 2 and 3 from the data
  (void)vga_read(a, 0);
  vga_write(a, 0, 0x5A);
  expect(0, 0xFF, 0xFF, 0x5A, 0x5A);
}

TEST_F(Adapter, DataRotateAndTheFunctionsCombineWithTheLatch) {
  struct {
    // The value is rotated before it meets the latch: 0x30 ^ 0xF0 = 0xC0. Rotating after the xor
    // would give 0x2E.
    uint8_t function, rotate, value, latch, result;
  } cases[] = {
      {gc_replace, 0, 0x81, 0xF0, 0x81}, {gc_and, 0, 0x81, 0xF0, 0x80}, {gc_or, 0, 0x81, 0xF0, 0xF1},
      {gc_xor, 0, 0x81, 0xF0, 0x71},     {gc_xor, 3, 0x81, 0xF0, 0xC0},  // 0x81 rotated right by 3 is 0x30
      {gc_replace, 1, 0x01, 0x00, 0x80},
  };
  for (const auto& c : cases) {
    put(3, c.latch, 0x11, 0x22, 0x33);
    vga_map_mask(a, 0x01);  // only plane 0 is stored
    // The count and the function share one register, so both have to go in the same write.
    vga_gc(a, gc_data_rotate, static_cast<uint8_t>(c.function | c.rotate));
    (void)vga_read(a, 3);
    vga_write(a, 3, c.value);
    expect(3, c.result, 0x11, 0x22, 0x33);
  }
}

TEST_F(Adapter, AWriteMergesTheLatchesOfTheLastReadNotOfItsOwnByte) {
  put(0, 0xAA, 0, 0, 0);
  put(1, 0x00, 0, 0, 0);
  vga_gc(a, gc_bit_mask, 0x0F);
  (void)vga_read(a, 0);
  // The latches hold byte 0, so the upper half comes from 0xAA and not from the 0x00 at offset 1:
  // 0x0F | 0xA0 = 0xAF.
  vga_write(a, 1, 0xFF);
  EXPECT_EQ(a->plane[0][1], 0xAF);
}

TEST_F(Adapter, WriteModeOneStoresTheLatches) {
  put(0, 0x12, 0x34, 0x56, 0x78);
  put(5, 0, 0, 0, 0);
  vga_gc(a, gc_mode, 1);
  vga_map_mask(a, 0x0B);  // plane 2 is not stored
  (void)vga_read(a, 0);
  vga_write(a, 5, 0x00);
  expect(5, 0x12, 0x34, 0x00, 0x78);
}

TEST_F(Adapter, WriteModeTwoSpreadsTheColourBitsOverThePlanes) {
  put(7, 0x00, 0xFF, 0x00, 0x00);
  vga_gc(a, gc_mode, 2);
  // Outside 0x18 the latch survives. Colour 9 has a zero for plane 1, so its 0xFF becomes 0xFF &
  // 0xE7 = 0xE7.
  vga_gc(a, gc_bit_mask, 0x18);
  (void)vga_read(a, 7);
  vga_write(a, 7, 0x9);  // colour 9: planes 0 and 3
  expect(7, 0x18, 0xE7, 0x00, 0x18);
}

TEST_F(Adapter, WriteModeThreeMasksTheRotatedValueWithTheBitMask) {
  put(2, 0xFF, 0x00, 0x00, 0xFF);
  vga_gc(a, gc_mode, 3);
  // Planes 1 and 2 gain the bits of the combined mask and planes 0 and 3 lose them: 0xFF & 0xCF =
  // 0xCF.
  vga_gc(a, gc_set_reset, 0x6);
  vga_gc(a, gc_bit_mask, 0x3C);
  (void)vga_read(a, 2);
  vga_write(a, 2, 0xF0);  // the mask is 0xF0 & 0x3C = 0x30
  expect(2, 0xCF, 0x30, 0x30, 0xCF);
}

TEST_F(Adapter, ReadModesSelectAPlaneOrCompareColours) {
  put(4, 0xF0, 0xCC, 0xAA, 0x00);
  vga_gc(a, gc_read_map, 2);
  EXPECT_EQ(vga_read(a, 4), 0xAA);
  vga_gc(a, gc_mode, 0x08);
  vga_gc(a, gc_color_compare, 0x3);  // colour 3 in planes 0 and 1 ...
  vga_gc(a, gc_color_dont_care, 0x3);  // ... the other planes do not count
  // A bit is one where the pixel matches in both planes that count: 0xF0 & 0xCC = 0xC0.
  EXPECT_EQ(vga_read(a, 4), 0xC0);
  vga_gc(a, gc_color_dont_care, 0x0F);  // colour 3 exactly: plane 2 must be clear
  // Plane 2 rules out the pixels where 0xAA has a one: 0xC0 & 0x55 = 0x40.
  EXPECT_EQ(vga_read(a, 4), 0x40);
  // A compare read still loads the latches with the plane bytes, not with the match result.
  for (int i = 0; i < 4; i++) EXPECT_EQ(a->latch[i], a->plane[i][4]);
}

TEST_F(Adapter, TheBiosKnowsTheModesOfItsKind) {
  EXPECT_EQ(a->width, 640);
  EXPECT_EQ(a->height, 480);
  EXPECT_EQ(a->bytes_per_line, 80);
  a->plane[1][100] = 0x55;
  ASSERT_TRUE(vga_bios_set_mode(a, 0x80 | 0x10));  // bit 7: the memory is kept
  EXPECT_EQ(a->plane[1][100], 0x55);
  EXPECT_EQ(a->height, 350);
  ASSERT_TRUE(vga_bios_set_mode(a, 0x10));
  EXPECT_EQ(a->plane[1][100], 0x00);
  // Changing the kind drops back to text mode, and the refused mode below must leave that as it
  // is.
  vga_set_kind(a, vga_kind_ega);
  EXPECT_EQ(vga_bios_get_mode(a), vga_text_mode);
  EXPECT_FALSE(vga_bios_set_mode(a, 0x12));  // an EGA has no 640 x 480 mode
  EXPECT_EQ(vga_bios_get_mode(a), vga_text_mode);
  EXPECT_TRUE(vga_bios_set_mode(a, 0x10));
  vga_set_kind(a, vga_kind_none);
  EXPECT_FALSE(vga_bios_set_mode(a, 0x06));
  EXPECT_EQ(vga_kind_of("att400"), vga_kind_att400);
  EXPECT_EQ(vga_kind_of("svga"), -1);
}

TEST_F(Adapter, ScanLinesReadTheFourPlanesAsColourIndexes) {
  // Plane n supplies bit n of the index, and bit 7 is the leftmost pixel. Pixel 15 has ones in
  // planes 0 and 3, hence 1 + 8 = 9.
  put(80, 0x80, 0x40, 0x20, 0x10);  // line 1, pixels 0..7
  a->plane[0][81] = 0xFF;
  a->plane[3][81] = 0x01;
  uint8_t line[640];
  vga_scan_line(a, 1, line);
  const uint8_t want[16] = {1, 2, 4, 8, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 9};
  EXPECT_EQ(memcmp(line, want, 16), 0);
  uint8_t rgb[3];
  vga_palette_rgb(a, 6, rgb);  // brown, not dark yellow
  EXPECT_EQ(rgb[0], 0xAA);
  EXPECT_EQ(rgb[1], 0x55);
  EXPECT_EQ(rgb[2], 0x00);
}

TEST_F(Adapter, DirtyRowsCoverWhatWasWritten) {
  int top, bottom;
  (void)vga_take_dirty(a, &top, &bottom);
  // Taking the range empties it, so the call above also discards anything the set-up marked.
  EXPECT_FALSE(vga_take_dirty(a, &top, &bottom));
  vga_write(a, 80 * 100 + 5, 0xFF);
  vga_write(a, 80 * 7, 0xFF);
  ASSERT_TRUE(vga_take_dirty(a, &top, &bottom));
  EXPECT_EQ(top, 7);
  // The bottom is exclusive: rows 100 and 7 were written, giving [7, 101).
  EXPECT_EQ(bottom, 101);
  EXPECT_FALSE(vga_take_dirty(a, &top, &bottom));
}

// Every register state, random contents: a block routine leaves the planes
// and the latches exactly as the same bytes read and written one by one.
TEST_F(Adapter, BlockRoutinesAgreeWithByteByByteAccess) {
  std::mt19937 rng(14);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  // The furthest byte touched is 511 + 19 * 79 + 29 = 2041, inside the 4096 compared.
  static uint8_t saved[4][4096], expected[4][4096];
  for (int round = 0; round < 400; round++) {
    for (int i = 0; i < 4; i++)
      for (int k = 0; k < 4096; k++) a->plane[i][k] = byte();
    const uint8_t mode = static_cast<uint8_t>(rng() % 4);
    vga_gc(a, gc_mode, mode);
    vga_gc(a, gc_data_rotate, static_cast<uint8_t>(byte() & 0x1F));
    vga_gc(a, gc_set_reset, byte() & 15);
    vga_gc(a, gc_enable_set_reset, byte() & 15);
    vga_gc(a, gc_bit_mask, byte());
    vga_map_mask(a, byte() & 15);
    uint8_t src[64];
    for (auto& s : src) s = byte();
    vga_block b{};
    b.dest = rng() % 512;
    // At least 40 against at most 30 bytes per row, so the rows of a block do not overlap.
    b.dest_stride = static_cast<uint16_t>(40 + rng() % 40);
    b.rows = static_cast<uint16_t>(1 + rng() % 20);
    b.bytes = static_cast<uint16_t>(1 + rng() % 30);
    b.fill = byte();
    b.src = src;
    b.src_stride = 2;
    b.shift = static_cast<uint8_t>(rng() % 8);
    b.wide = b.shift != 0;
    b.invert = rng() % 2 ? 0xFF : 0x00;
    const bool column = round % 2;
    if (column) b.bytes = 1;
    for (int i = 0; i < 4; i++) memcpy(saved[i], a->plane[i], 4096);
    for (int r = 0; r < b.rows; r++)
      for (int k = 0; k < b.bytes; k++) {
        const uint32_t off = b.dest + uint32_t(r) * b.dest_stride + uint32_t(k);
        uint8_t v = b.fill;
        if (column) {
          const uint8_t* s = src + r * b.src_stride;
          // A shift of 3 joins the low five bits of s[0] to the top three of s[1]; the cast drops
          // what moved past bit 7.
          v = static_cast<uint8_t>(((s[0] << b.shift) | (b.wide ? s[1] >> (8 - b.shift) : 0)) ^ b.invert);
        }
        (void)vga_read(a, off);
        vga_write(a, off, v);
      }
    uint8_t latches[4];
    memcpy(latches, a->latch, 4);
    // The expected planes are copied out before the saved ones go back, so the block routine
    // starts from the same contents under the same registers.
    for (int i = 0; i < 4; i++) memcpy(expected[i], a->plane[i], 4096), memcpy(a->plane[i], saved[i], 4096);
    if (column)
      vga_copy_column(a, &b);
    else
      vga_fill_block(a, &b);
    for (int i = 0; i < 4; i++) ASSERT_EQ(memcmp(a->plane[i], expected[i], 4096), 0) << "round " << round << " plane " << i;
    ASSERT_EQ(memcmp(a->latch, latches, 4), 0) << "round " << round;
  }
}

}  // namespace
