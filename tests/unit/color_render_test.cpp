// Colours: the records and their conversions, the state operations, the
// transfer procedures, and the rendering into device colours on devices
// of every kind (pure, grey halftone, RGB dithering).
#include <gtest/gtest.h>

#include <cmath>

#include "paint_support.h"

namespace {

using namespace paint_test;

// Components are 16-bit and truncated rather than rounded: 0.5 x 65535 is 32767.5, kept as 32767.
// The gray flag follows the component values, so three equal ones set it even through the RGB
// setter.
TEST(ColorRecords, GreyAndRgb) {
  color c{};
  kx_color_set_gray(&c, 0.5);
  EXPECT_EQ(c.red, 32767);
  EXPECT_EQ(c.blue, 32767);
  EXPECT_EQ(c.space, color_space_gray);
  EXPECT_EQ(kx_color_luminance(&c), 32767);
  kx_color_set_rgb(&c, 1, 0, 0);
  EXPECT_EQ(c.space, color_space_rgb);
  EXPECT_FALSE(c.flags & color_is_gray);
  EXPECT_EQ(kx_color_luminance(&c), 19661);  // (30 x 65535 + 50) / 100
  kx_color_set_rgb(&c, 0.25, 0.25, 0.25);
  EXPECT_TRUE(c.flags & color_is_gray);
  // Input outside 0 .. 1 is clamped and NaN becomes 0. Only a full 1.0 reaches 65535: 0.999999
  // gives 65534.93, which truncates to 65534.
  struct {
    double in;
    uint16_t out;
  } const clamps[] = {{-1, 0}, {0, 0}, {2.0, 65535}, {1.0, 65535}, {NAN, 0}, {0.999999, 65534}};
  for (const auto& k : clamps) EXPECT_EQ(kx_color_component(k.in), k.out) << k.in;
}

TEST(ColorRecords, HsbConversions) {
  // The f values fit sectors 10923 hue units wide: 32767 - 2 x 10923 = 10921, and six times that
  // is 65526. At full saturation the falling component is then 65535 - 65526 = 9, the green of the
  // last row.
  struct {
    uint16_t h, s, v, r, g, b;
  } const to_rgb[] = {
      {0, 0, 40000, 40000, 40000, 40000},   // no saturation: grey
      {32767, 65535, 65535, 0, 65535, 65526},  // hue 0.5: sector 2, f = 65526
      {0, 65535, 65535, 65535, 0, 0},
      {43690, 65535, 65535, 0, 9, 65535},  // sector 3 with f = 65526
  };
  for (const auto& k : to_rgb) {
    color c{};
    kx_color_set_hsb(&c, k.h, k.s, k.v);
    EXPECT_EQ(c.red, k.r) << k.h;
    EXPECT_EQ(c.green, k.g) << k.h;
    EXPECT_EQ(c.blue, k.b) << k.h;
    EXPECT_EQ(c.space, color_space_rgb);
  }
  color blue{0, 0, 65535, 0, color_space_rgb, 0, 0};
  uint16_t h, s, v;
  kx_color_get_hsb(&blue, &h, &s, &v);
  // Four sixths of 65535. The way back is not exact: the table above turns hue 43690 into a blue
  // with green 9.
  EXPECT_EQ(h, 43690);
  EXPECT_EQ(s, 65535);
  EXPECT_EQ(v, 65535);
  color pink{65535, 0, 32768, 0, color_space_rgb, 0, 0};
  kx_color_get_hsb(&pink, &h, &s, &v);
  // Red is the largest component and blue exceeds green, so the hue is about -0.083 of a turn and
  // has to wrap to about 0.917 instead of going negative.
  EXPECT_GT(h / 65535.0, 0.9);
  color grey{};
  kx_color_set_gray(&grey, 0.3);
  kx_color_get_hsb(&grey, &h, &s, &v);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, grey.red);
}

struct ColorRender : PaintFixture {};

TEST_F(ColorRender, StateOperations) {
  mono(8, 8);
  ASSERT_EQ(kr_setgray(st, 0.5), 0);
  // The value read back comes from the stored 16-bit component, so it is slightly below the 0.5
  // that was set.
  EXPECT_EQ(kr_currentgray(st), float(32767 / 65535.0));
  float rgb[3];
  kr_currentrgbcolor(st, rgb);
  EXPECT_EQ(rgb[0], rgb[1]);
  EXPECT_EQ(rgb[1], rgb[2]);
  EXPECT_EQ(kr_currentcolorspace(st), 0);
  // Zero saturation makes the three components equal, yet the colour space reads back as 1 (RGB),
  // not 0 (gray).
  ASSERT_EQ(kr_sethsbcolor(st, 0, 0, 0.7), 0);
  kr_currentrgbcolor(st, rgb);
  EXPECT_EQ(rgb[0], rgb[2]);
  EXPECT_EQ(kr_currentcolorspace(st), 1);
  float hsb[3];
  kr_currenthsbcolor(st, hsb);
  EXPECT_EQ(hsb[1], 0);
  color saved;
  kr_currentcolor(st, &saved);
  ASSERT_EQ(kr_setrgbcolor(st, 0, 1, 0), 0);
  ASSERT_EQ(kr_setcolor(st, &saved), 0);
  kr_currentrgbcolor(st, rgb);
  EXPECT_EQ(rgb[0], float(45874 / 65535.0));
  // gsave keeps the colour; initgraphics makes it black.
  ASSERT_EQ(kr_gsave(st), 0);
  ASSERT_EQ(kr_setgray(st, 1), 0);
  ASSERT_EQ(kr_grestore(st), 0);
  kr_currentrgbcolor(st, rgb);
  EXPECT_EQ(rgb[0], float(45874 / 65535.0));
  ASSERT_EQ(kr_initgraphics(st), 0);
  EXPECT_EQ(kr_currentgray(st), 0);
  EXPECT_EQ(st->dev_color->color0, st->device->black);
}

// With in_cachedevice set, each colour setter is refused before it stores anything, and so is
// initgraphics, which would set black. The gray read at the end is still the first one: 0.25 x
// 65535 truncated, 16383.
TEST_F(ColorRender, NothingChangesWhileACharacterIsCached) {
  mono(8, 8);
  ASSERT_EQ(kr_setgray(st, 0.25), 0);
  st->in_cachedevice = 1;
  color c{};
  EXPECT_EQ(kr_setgray(st, 0.75), e_undefined);
  EXPECT_EQ(kr_setrgbcolor(st, 1, 0, 0), e_undefined);
  EXPECT_EQ(kr_sethsbcolor(st, 1, 0, 0), e_undefined);
  EXPECT_EQ(kr_setcolor(st, &c), e_undefined);
  EXPECT_EQ(kr_initgraphics(st), e_undefined);
  st->in_cachedevice = 0;
  EXPECT_EQ(kr_currentgray(st), float(16383 / 65535.0));
}

TEST_F(ColorRender, GreysOnAOneBitDeviceAreHalftoneLevels) {
  mono(8, 8);
  ASSERT_EQ(st->halftone->order_size, 64) << "the default screen";
  for (double g : {0.0, 0.1, 0.25, 0.5, 0.75, 0.99, 1.0}) {
    ASSERT_EQ(kr_setgray(st, g), 0);
    // A 64-cell screen has 65 levels, 0 to 64 white cells. For 0.5, t = (65 x 32767) >> 16 = 32,
    // so half the cells get color1.
    const uint32_t l = kx_color_component(g);
    const uint32_t t = (65 * l) >> 16;
    const device_color* d = st->dev_color;
    SCOPED_TRACE(g);
    if (g == 0 || g == 1) {
      EXPECT_EQ(d->ht_level, 0);
      EXPECT_EQ(d->color0, g == 0 ? 0u : 1u);
      continue;
    }
    EXPECT_EQ(d->ht_level, int(t % 64));
    EXPECT_EQ(d->color0, t / 64);
    // At level 0 both colours are the same pure one. 0.99 shows it: l = 64879 gives t = 64, hence
    // level 0 and white in both.
    EXPECT_EQ(d->color1, d->ht_level ? 1u : t / 64);
  }
  // A colour on a grey device goes by its luminance: 19 of 64 cells white.
  ASSERT_EQ(kr_setrgbcolor(st, 1, 0, 0), 0);
  // Pure red has luminance 19661, and (65 x 19661) >> 16 = 19.
  EXPECT_EQ(st->dev_color->ht_level, 19);
  EXPECT_EQ(st->dev_color->color0, 0u);
  EXPECT_EQ(st->dev_color->color1, 1u);
  EXPECT_NE(st->dev_color->tile, nullptr) << "the tile is loaded";
}

TEST_F(ColorRender, DevicesWithManyLevelsGetPureColours) {
  memory_device* md = make_image_device(4, 4, -24, nullptr);
  ASSERT_EQ(kr_setdevice(st, &md->dev), 0);
  for (double v : {0.1, 0.5, 0.77}) {
    ASSERT_EQ(kr_setrgbcolor(st, v, 1 - v, v / 2), 0);
    EXPECT_EQ(st->dev_color->ht_level, 0);
    // With 256 levels per component the level is simply the component's high byte: 0.5 gives 32767
    // and so 127. The index holds blue in the top byte, then green, then red, with the low byte
    // zero.
    const uint32_t r = (256 * kx_color_component(v)) >> 16, g = (256 * kx_color_component(1 - v)) >> 16,
                   b = (256 * kx_color_component(v / 2)) >> 16;
    EXPECT_EQ(st->dev_color->color0, b << 24 | g << 16 | r << 8);
  }
}

// A colour device with four levels per component; its colour index packs
// the components as r + 4 g + 16 b.
color_index cube_rgb(device*, uint16_t r, uint16_t g, uint16_t b) { return r + 4u * g + 16u * b; }

TEST_F(ColorRender, ColoursOnAFewLevelDeviceDitherBetweenCorners) {
  static const device_procs procs = dev_complete_procs({.rgb_to_color = cube_rgb});
  device cube{};
  cube.record_size = sizeof(device);
  cube.procs = &procs;
  cube.name = "cube";
  cube.width = cube.height = 8;
  cube.x_resolution = cube.y_resolution = 72;
  cube.is_color = 1;
  cube.max_rgb_value = 3;
  cube.depth = 8;
  cube.is_open = 1;
  ASSERT_EQ(kr_setdevice(st, &cube), 0);
  // The level is the number of cells out of 64 that get c1. Red 0.5 is just under 1.5 steps of 3,
  // so it mixes 1 and 2 at 31. Red 0.9 is 2.7 steps: the nearest corner is 3, and the 0.3 step
  // down to 2 gives 19. Where the colours swap, 19 becomes 64 - 19 = 45. The 1e-6 in the first
  // case keeps 2/3 from truncating to just below its lattice point.
  struct {
    const char* what;
    double r, g, b;
    color_index c0, c1;
    int level;
  } const cases[] = {
      {"a lattice point is pure", 1, 2 / 3.0 + 1e-6, 0, 3 + 4 * 2, 3 + 4 * 2, 0},
      {"half way in red: one step", 0.5, 0, 0, 1, 2, 31},
      {"rounded up: the step goes down", 0.9, 0, 0, 3, 2, 19},
      // Red and green rounded up (weight 89), the single red step (30)
      // leads to a darker corner: the colours swap and the level flips.
      {"darker corner first", 0.9, 0.99, 0, 2 + 4 * 3, 3 + 4 * 3, 45},
      {"a pair of steps", 0.9, 0.95, 0, 3 + 4 * 3, 2 + 4 * 2, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(kr_setrgbcolor(st, c.r, c.g, c.b), 0);
    EXPECT_EQ(st->dev_color->color0, c.c0);
    EXPECT_EQ(st->dev_color->color1, c.c1);
    EXPECT_EQ(st->dev_color->ht_level, c.level);
  }
  // Greys on a colour device are grey halftones: t = ((3 x 64 + 1) L) >> 16.
  ASSERT_EQ(kr_setgray(st, 0.5), 0);
  // (193 x 32767) >> 16 is 96, which is 64 + 32: one whole gray step, then level 32 towards the
  // second, so the corners are 1 and 2 in all three components.
  EXPECT_EQ(st->dev_color->ht_level, ((193 * 32767) >> 16) % 64);
  EXPECT_EQ(st->dev_color->color0, 1 + 4 + 16u);
  EXPECT_EQ(st->dev_color->color1, 2 + 8 + 32u);
}

double invert(double v) { return 1 - v; }
// Deliberately out of range, to show that a transfer result is clamped like any other component.
double too_bright(double) { return 2.0; }
double half(double v) { return v / 2; }

TEST_F(ColorRender, TransferMapsTheRenderingNotTheColour) {
  memory_device* md = make_image_device(4, 4, -24, nullptr);
  ASSERT_EQ(kr_setdevice(st, &md->dev), 0);
  ASSERT_EQ(kr_setgray(st, 0.25), 0);
  ASSERT_EQ(kr_settransfer(st, invert), 0);
  EXPECT_EQ(kr_currentgray(st), float(16383 / 65535.0));
  // settransfer renders the current colour again at once: 65535 - 16383 = 49152, whose high byte
  // is C0, while the gray read back stays at 0.25.
  EXPECT_EQ(st->dev_color->color0, 0xC0C0C000u) << "rendered as 0.75";
  EXPECT_EQ(kr_currenttransfer(st), invert);
  ASSERT_EQ(kr_settransfer(st, too_bright), 0);
  EXPECT_EQ(st->dev_color->color0, st->device->white) << "clamped to 1";
  ASSERT_EQ(kr_setcolortransfer(st, invert, half, too_bright, invert), 0);
  ASSERT_EQ(kr_setrgbcolor(st, 0.25, 0.5, 0), 0);
  // The procedures are given as red, green, blue, gray. Blue is clamped to FF, green 0.5 is halved
  // to 3F, and red 0.25 is inverted to C0; the gray one plays no part in an RGB colour.
  EXPECT_EQ(st->dev_color->color0, 0xFF3FC000u);
  kr_transfer_proc t[4];
  kr_currentcolortransfer(st, t);
  EXPECT_EQ(t[1], half);
  // Stored without rendering: the device colour stays until the next change.
  kr_set_transfer_only(st, invert);
  EXPECT_EQ(st->dev_color->color0, 0xFF3FC000u);
  // A colour of an unknown space is kept but cannot be rendered.
  color odd{1, 2, 3, 0, 7, 0, 0};
  // Unlike the refusal during character caching, this error comes after the colour is stored, so a
  // failed kr_setcolor does not imply that the old colour is still current.
  EXPECT_EQ(kr_setcolor(st, &odd), e_undefined);
  EXPECT_EQ(kr_currentcolorspace(st), 7);
}

}  // namespace
