// Halftone screens: cell sizes, the sampling steps, the order and its tiles
// (the fraction of set pixels for every level), the tile cache, the phase,
// errors that keep the previous screen, and sharing between saved states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "paint_support.h"

namespace {

using namespace paint_test;

// Over the sampled square, x and y from -1 to 1, this falls from 1 at the centre to 0 at the
// corners, so it stays inside the accepted range of spot values.
double round_dot(double x, double y) { return 1 - (x * x + y * y) / 2; }
double line_spot(double x, double) { return x; }
// Just above 1, so that the refusal is tested right at the upper limit.
double too_big(double, double) { return 1.0000001; }

// Bits are read from the high end of each byte, and a row starts every raster bytes. Padding bits
// beyond width are not counted.
int count_tile(const tile_bitmap* t) {
  int n = 0;
  for (int y = 0; y < t->height; y++)
    for (int x = 0; x < t->width; x++) n += (t->data[y * t->raster + x / 8] >> (7 - x % 8)) & 1;
  return n;
}

struct HalftoneScreen : PaintFixture {
  recording_device page = make_recorder(100, 100);
  // The ASSERT here leaves only this helper when it fails; the calling test goes on.
  void at_resolution(float dpi) {
    page.dev.x_resolution = page.dev.y_resolution = dpi;
    ASSERT_EQ(kr_setdevice(st, &page.dev), 0);
  }
  // The tile of level L of the current screen.
  const tile_bitmap* tile(int level) {
    // Colours 0 and 1 with a null tile: loading the colour looks up or renders the tile for this
    // level. Levels can share a cache slot, so use the returned tile before asking for another
    // level.
    device_color d{0, 1, int16_t(level), nullptr, nullptr, 0};
    kx_color_load(&d, st);
    return d.tile;
  }
};

TEST_F(HalftoneScreen, CellSizeFollowsFrequencyAndResolution) {
  at_resolution(180);
  // 180 dpi / 60 lines per inch gives a cell side of 3 pixels. Five such cells fit into 16 pixels,
  // hence the tile width of 15 below.
  ASSERT_EQ(kr_setscreen(st, 60, 0, round_dot), 0);
  EXPECT_EQ(st->halftone->width, 3);
  EXPECT_EQ(st->halftone->height, 3);
  EXPECT_EQ(st->halftone->order_size, 9);
  EXPECT_EQ(tile(4)->width, 15);
  float f, a;
  kr_spot_proc spot;
  kr_currentscreen(st, &f, &a, &spot);
  EXPECT_EQ(f, 60);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(spot, round_dot);
  // Narrow cells are repeated across 16 pixels.
  at_resolution(72);
  // Each entry is the largest multiple of its index that fits into 16, such as 2 * 7 = 14. Index 0
  // is a filler.
  const int widths[9] = {0, 16, 16, 15, 16, 15, 12, 14, 16};
  for (int w = 1; w <= 8; w++) {
    // The cell side comes out as w + 0.5 and the fraction is dropped. The half keeps float
    // rounding from tipping the result to a neighbouring width.
    ASSERT_EQ(kr_setscreen(st, 72 / (w + 0.5), 0, round_dot), 0);
    EXPECT_EQ(st->halftone->width, w);
    if (w > 1) {
      EXPECT_EQ(tile(1)->width, widths[w]) << w;
    }
  }
}

TEST_F(HalftoneScreen, TheDefaultScreen) {
  EXPECT_EQ(st->halftone->width, 8);
  EXPECT_EQ(st->halftone->order_size, 64);
  float f, a;
  kr_spot_proc spot;
  // The default screen keeps its 8-pixel cell and reports a frequency that follows the device: 72
  // / 8 = 9 here, 180 / 8 = 22.5 below.
  at_resolution(72);
  kr_currentscreen(st, &f, &a, &spot);
  EXPECT_EQ(f, 9);
  at_resolution(180);
  kr_currentscreen(st, &f, &a, &spot);
  EXPECT_EQ(f, 22.5);
  EXPECT_EQ(a, 0);
  // Setting it again gives the same cell.
  ASSERT_EQ(kr_setscreen(st, f, a, spot), 0);
  EXPECT_EQ(st->halftone->width, 8);
  EXPECT_EQ(st->halftone->height, 8);
}

TEST_F(HalftoneScreen, EveryLevelSetsItsShareOfTheTile) {
  at_resolution(72);
  struct {
    double frequency;
    int width, height, copies;
  } const cells[] = {
      {72 / 8.5, 8, 8, 2},    // 16-pixel tiles hold two cells across
      {72 / 5.5, 5, 5, 3},    // 15-pixel tiles hold three
      {72 / 3.2, 3, 3, 5},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(c.width);
    ASSERT_EQ(kr_setscreen(st, c.frequency, 0, round_dot), 0);
    const int n = c.width * c.height;
    ASSERT_EQ(st->halftone->order_size, n);
    // Each level adds one pixel per cell, and the tile repeats the cell: level 7 of the 5 x 5 cell
    // sets 3 * 7 = 21 pixels. Levels 0 and n are left out because they are plain colours.
    for (int level = 1; level < n; level++) EXPECT_EQ(count_tile(tile(level)), c.copies * level) << level;
  }
  // A wide cell, not repeated, whose levels share tile slots.
  page.dev.x_resolution = 72, page.dev.y_resolution = 43.2f;
  // Unequal resolutions give a cell that is not square: 20.5 pixels across, and 43.2 / 72 * 20.5 =
  // 12.3 down, cut to 20 x 12.
  ASSERT_EQ(kr_setdevice(st, &page.dev), 0);
  ASSERT_EQ(kr_setscreen(st, 72 / 20.5, 0, round_dot), 0);
  ASSERT_EQ(st->halftone->width, 20);
  ASSERT_EQ(st->halftone->height, 12);
  // The levels go up and down, so a reused tile that kept pixels of a higher level, say 120 before
  // 119, would count too many.
  for (int level : {1, 2, 100, 239, 120, 119, 3, 5, 4}) EXPECT_EQ(count_tile(tile(level)), level) << level;
}

TEST_F(HalftoneScreen, TilesHoldTheFirstCellsOfTheOrder) {
  at_resolution(72);
  ASSERT_EQ(kr_setscreen(st, 72 / 4.5, 0, line_spot), 0);  // 4 x 4, whitens from the left
  // Levels 3, 5, 4 into the same slot: each tile is exactly its level.
  for (int level : {3, 5, 4, 12, 1}) {
    const tile_bitmap* t = tile(level);
    int columns_full = 0;
    for (int x = 0; x < 4; x++) {
      int n = 0;
      // Column x of the first cell is in the top four bits of each row's first byte.
      for (int y = 0; y < 4; y++) n += (t->data[y * t->raster] >> (7 - x)) & 1;
      columns_full += n == 4;
      if (n != 4 && n != 0) {
        // Level 5 fills column 0 and puts its one remaining pixel into column 1, which is 5 / 4.
        EXPECT_EQ(x, level / 4) << "only one column is partly set";
      }
    }
    EXPECT_EQ(columns_full, level / 4) << level;
  }
}

TEST_F(HalftoneScreen, AOneByOneCellNeverHalftones) {
  at_resolution(72);
  ASSERT_EQ(kr_setscreen(st, 72 / 1.5, 45, round_dot), 0);
  EXPECT_EQ(st->halftone->order_size, 1);
  // With a period of one pixel, every one of the 16 mask columns is set.
  EXPECT_EQ(st->halftone->order[0].b, 0xFFFF);
  for (double g : {0.1, 0.5, 0.9}) {
    ASSERT_EQ(kr_setgray(st, g), 0);
    EXPECT_EQ(st->dev_color->ht_level, 0);
  }
}

TEST_F(HalftoneScreen, PaintedGreysHaveTheirLevelsShareOfWhite) {
  memory_device* md = mono(64, 64);
  for (double g : {0.1, 0.3, 0.5, 0.77}) {
    ASSERT_EQ(kr_erasepage(st), 0);
    ASSERT_EQ(kr_setgray(st, g), 0);
    const int level = st->dev_color->ht_level;
    ASSERT_GT(level, 0);
    rect(0, 0, 64, 64);
    ASSERT_EQ(kr_fill(st), 0);
    // The page holds 64 cells of 8 x 8, each with level white pixels, while count_set counts the
    // black ones. Level 32 would leave 64 * 32 = 2048 white.
    EXPECT_EQ(64 * 64 - count_set(md), 64 * level) << g;
  }
  // A phase moves the pattern but keeps its share.
  ASSERT_EQ(kr_sethalftonephase(st, 3, 5), 0);
  rect(0, 0, 64, 64);
  ASSERT_EQ(kr_fill(st), 0);
  EXPECT_EQ(64 * 64 - count_set(md), 64 * st->dev_color->ht_level);
}

TEST_F(HalftoneScreen, SamplingStepByStep) {
  at_resolution(72);
  screen_enum e;
  ASSERT_EQ(kr_screen_start(&e, st, 72 / 6.5, 30), 0);
  int points = 0, code;
  float_point p;
  // 0 means a point is waiting for its value; 1 means that the sampling is finished and the new
  // screen installed.
  while ((code = kr_screen_next_point(&e, &p)) == 0) {
    EXPECT_TRUE(p.x >= -1 && p.x <= 1 && p.y >= -1 && p.y <= 1) << p.x << " " << p.y;
    // A refused value does not use up the point: the valid value that follows is still accepted
    // for it.
    EXPECT_EQ(kr_screen_set_value(&e, 1.5), e_rangecheck);
    ASSERT_EQ(kr_screen_set_value(&e, round_dot(p.x, p.y)), 0);
    points++;
  }
  EXPECT_EQ(code, 1);
  // The cell is 6 x 6 although the angle is 30, so the angle does not change the number of
  // samples.
  EXPECT_EQ(points, 36);
  EXPECT_EQ(st->halftone->order_size, 36);
  float f, a;
  kr_spot_proc spot;
  kr_currentscreen(st, &f, &a, &spot);
  EXPECT_EQ(a, 30);
  kr_screen_release(&e);  // nothing left to release
  // An abandoned sampling gives its samples back.
  ASSERT_EQ(kr_screen_start(&e, st, 72 / 6.5, 0), 0);
  ASSERT_EQ(kr_screen_next_point(&e, &p), 0);
  kr_screen_release(&e);
  EXPECT_EQ(st->halftone->order_size, 36);
}

TEST_F(HalftoneScreen, FailuresKeepThePreviousScreen) {
  at_resolution(72);
  ASSERT_EQ(kr_setscreen(st, 72 / 4.5, 0, round_dot), 0);
  // The address of the order identifies the screen: after each failure it must be unchanged.
  const ht_order_entry* order = st->halftone->order;
  // At 0.2 the cell is 360 x 360 = 129600 pixels, too many for 16 bits. At 72 / 100.5 the 10000
  // pixels are allowed, but 100 rows of 16 bytes exceed the tile limit.
  struct {
    const char* what;
    double frequency;
    kr_spot_proc spot;
    int code;
  } const cases[] = {
      {"spot value above 1", 72 / 6.5, too_big, e_rangecheck},
      {"negative frequency", -10, round_dot, e_rangecheck},
      {"zero frequency", 0, round_dot, e_rangecheck},
      {"infinite frequency", INFINITY, round_dot, e_rangecheck},
      {"a cell of more than 65535 pixels", 0.2, round_dot, e_rangecheck},
      {"tile rows of more than 1000 bytes", 72 / 100.5, round_dot, e_limitcheck},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kr_setscreen(st, c.frequency, 0, c.spot), c.code);
    EXPECT_EQ(st->halftone->order, order);
  }
  // The next allocation fails; the 0 afterwards switches this off again, or later allocations
  // would be affected.
  heap_fail_after(1);
  EXPECT_EQ(kr_setscreen(st, 72 / 6.5, 0, round_dot), e_VMerror);
  heap_fail_after(0);
  EXPECT_EQ(st->halftone->order, order);
}

TEST_F(HalftoneScreen, SavedStatesShareTheirScreen) {
  at_resolution(72);
  ASSERT_EQ(kr_setscreen(st, 72 / 4.5, 0, round_dot), 0);
  ASSERT_EQ(kr_gsave(st), 0);
  ASSERT_EQ(kr_grestore(st), 0);  // from here on one saved copy stays below
  const size_t blocks = heap_get_stats().blocks;
  ASSERT_EQ(kr_gsave(st), 0);
  ASSERT_EQ(kr_gsave(st), 0);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(st->halftone->order_size, 16);
  // Only the current state gets the new screen; the saved state below still holds the 4 x 4 one,
  // which the grestore brings back.
  ASSERT_EQ(kr_setscreen(st, 72 / 6.5, 0, round_dot), 0);
  EXPECT_EQ(st->halftone->order_size, 36);
  ASSERT_EQ(kr_grestore(st), 0);
  EXPECT_EQ(st->halftone->order_size, 16);
  EXPECT_EQ(heap_get_stats().blocks, blocks) << "the 6 x 6 screen has been released";
  ASSERT_EQ(kr_setgray(st, 0.5), 0);
  EXPECT_NE(st->dev_color->tile, nullptr);
}

TEST_F(HalftoneScreen, InstallingAScreenRendersTheColourAgain) {
  at_resolution(72);
  ASSERT_EQ(kr_setgray(st, 0.7), 0);
  // A cell of 64 pixels has 65 shades: 0.7 * 65 = 45.5 gives level 45. The modulo turns full
  // white, 64, into 0, a plain colour.
  EXPECT_EQ(st->dev_color->ht_level, int(((65u * kx_color_component(0.7)) >> 16) % 64));
  ASSERT_EQ(kr_setscreen(st, 72 / 3.5, 0, round_dot), 0);
  // No setgray comes in between, so setscreen itself must have recomputed the level: 0.7 * 10
  // gives 7.
  EXPECT_EQ(st->dev_color->ht_level, int(((10u * kx_color_component(0.7)) >> 16) % 9));
}

TEST_F(HalftoneScreen, Phase) {
  at_resolution(72);
  ASSERT_EQ(kr_setscreen(st, 72 / 4.5, 0, round_dot), 0);
  // The offset is the negated phase modulo the cell side, never negative: phase 1 gives 3 and 5
  // gives 3. For -32768 the negated value does not fit into 16 bits, yet the offset must be 0.
  struct {
    int16_t x, y;
    uint16_t ox, oy;
  } const cases[] = {{1, 0, 3, 0}, {0, 0, 0, 0}, {-3, 5, 3, 3}, {4, 8, 0, 0}, {-32768, 32767, 0, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(kr_sethalftonephase(st, c.x, c.y), 0);
    EXPECT_EQ(st->ht_offset[0], c.ox) << c.x;
    EXPECT_EQ(st->ht_offset[1], c.oy) << c.y;
    int16_t x, y;
    kr_currenthalftonephase(st, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  // A new screen reduces the stored phase by its own cell.
  ASSERT_EQ(kr_sethalftonephase(st, 1, 0), 0);
  ASSERT_EQ(kr_setscreen(st, 72 / 3.5, 0, round_dot), 0);
  // The stored phase is 1, and -1 modulo the new side of 3 is 2.
  EXPECT_EQ(st->ht_offset[0], 2);
}

TEST(HalftoneOrder, SortingIsAscendingAndKeepsEveryEntry) {
  std::vector<ht_order_entry> e;
  // Only 11 different values among 50 entries, so the sort meets many ties. Field a marks each
  // entry, to show that none is lost or doubled.
  for (uint16_t i = 0; i < 50; i++) e.push_back({i, uint16_t((i * 37) % 11)});
  kx_sort_samples(e.data(), 50);
  std::vector<bool> seen(50);
  for (size_t i = 0; i < e.size(); i++) {
    if (i) {
      EXPECT_LE(e[i - 1].b, e[i].b);
    }
    seen[e[i].a] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 50);
  ht_order_entry one{7, 3};
  kx_sort_samples(&one, 1);
  EXPECT_EQ(one.a, 7);
}

TEST(HalftoneOrder, OffsetsAndMasks) {
  // A 20-wide cell: one column per cell, rows of 4 bytes.
  ht_order_entry e[3] = {{0, 0}, {19, 0}, {2 * 20 + 17, 0}};
  // On entry a is the pixel's index, row * width + column; on return a is a byte offset into the
  // tile and b a 16-bit mask whose low byte belongs to the first byte.
  ASSERT_EQ(kx_ht_construct_order(e, 3, 20, 3), 0);
  EXPECT_EQ(e[0].a, 0);
  EXPECT_EQ(e[0].b, 0x0080);
  EXPECT_EQ(e[1].a, 2);  // column 19: bit 0x10 of byte 2
  EXPECT_EQ(e[1].b, 0x0010);
  // Two rows of 4 bytes plus 2 bytes for column 16 make 10; column 17 is then the second bit from
  // the left, 0x40.
  EXPECT_EQ(e[2].a, 10);  // row 2, column 17
  EXPECT_EQ(e[2].b, 0x0040);
  // A 3-wide cell: every column congruent modulo 3.
  ht_order_entry n[1] = {{1, 0}};
  ASSERT_EQ(kx_ht_construct_order(n, 1, 3, 3), 0);
  // Columns 1, 4 and 7 lie in the low byte, 10 and 13 in the high byte.
  EXPECT_EQ(n[0].b, 0x0040 | 0x0008 | 0x0001 | 0x2000 | 0x0400);
  ht_order_entry big[1] = {{0, 0}};
  // Forty columns need 8 bytes per row, and 126 rows make 1008 bytes, just over the limit of 1000.
  EXPECT_EQ(kx_ht_construct_order(big, 1, 40, 126), e_limitcheck);
}

}  // namespace
