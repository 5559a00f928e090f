// Device management: the built-in list, making devices, palettes, selecting
// and opening, the null device, reading lines, and VMerror while making.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "devices/device_list.h"
#include "paint_support.h"

namespace {

using namespace paint_test;

using DeviceManage = PaintFixture;

// Valid indexes run from 0 to 9. The first index past either end, 10 or -1, must give a null
// pointer, so a caller can walk the list until it meets one.
TEST_F(DeviceManage, TheBuiltInListInItsOrder) {
  const char* names[] = {"vga", "ega", "bgi", "epson", "pbm", "pgm", "ppm", "png", "pnggray", "pngmono"};
  for (int i = 0; i < 10; i++) {
    ASSERT_NE(kr_getdevice(i), nullptr);
    EXPECT_STREQ(kr_devicename(kr_getdevice(i)), names[i]);
    EXPECT_STREQ(kr_device_list_name(i), names[i]);
    EXPECT_TRUE(vm_contains(kr_getdevice(i))) << "prototypes live in the arena";
  }
  EXPECT_EQ(kr_getdevice(10), nullptr);
  EXPECT_EQ(kr_getdevice(-1), nullptr);
  EXPECT_EQ(kr_device_list_name(10), nullptr);
  // Index 3 is the epson prototype. Its default page is 8.5 by 11 inches at 180 dots per inch: 8.5
  // x 180 = 1530 and 11 x 180 = 1980.
  const device* epson = kr_getdevice(3);
  EXPECT_EQ(epson->width, 1530);
  EXPECT_EQ(epson->height, 1980);
  EXPECT_EQ(epson->x_resolution, 180);
  EXPECT_EQ(epson->left_margin, 0.25f);
  EXPECT_EQ(epson->right_margin, 0.5f);
  EXPECT_EQ(kr_getdevice(0)->x_resolution, 480.0f / 11);
  EXPECT_EQ(kr_getdevice(1)->y_resolution, 350.0f / 11);
  EXPECT_TRUE(vm_contains(kr_null_device()));
}

TEST_F(DeviceManage, MakeDeviceCopiesThePrototype) {
  device* d = nullptr;
  const matrix m = make_matrix(1, 0, 0, 1, 0, 0);
  // The width and height passed here replace the prototype's 1530 and 1980, while name, resolution
  // and margins carry over. The copy starts closed, whatever is done with the prototype.
  ASSERT_EQ(kr_makedevice(&d, kr_getdevice(3), &m, 850, 1100, device_alloc), 0);
  EXPECT_NE(d, kr_getdevice(3));
  EXPECT_STREQ(d->name, "epson");
  EXPECT_EQ(d->width, 850);
  EXPECT_EQ(d->height, 1100);
  EXPECT_EQ(d->x_resolution, 180);
  EXPECT_EQ(d->left_margin, 0.25f);
  EXPECT_EQ(d->is_open, 0);
  // Each dimension is set to zero on its own, so a check of only one of them would be noticed.
  EXPECT_EQ(kr_makedevice(&d, kr_getdevice(3), &m, 0, 10, device_alloc), e_rangecheck);
  EXPECT_EQ(kr_makedevice(&d, kr_getdevice(3), &m, 10, 0, device_alloc), e_rangecheck);
}

TEST_F(DeviceManage, CopiesOfImageDevicesHaveTheirOwnBitmap) {
  memory_device* small = make_image_device(8, 8, 2, white_black);
  device* d = nullptr;
  const matrix m = make_matrix(1, 0, 0, 1, 0, 0);
  ASSERT_EQ(kr_makedevice(&d, &small->dev, &m, 100, 200, device_alloc), 0);
  memory_device* big = mem_device_of(d);
  // A copied image device needs a bitmap of its own size. Sharing the 8 by 8 one would let the 100
  // by 200 fill below write far outside it.
  EXPECT_NE(big->base, small->base);
  EXPECT_EQ(big->palette_inverted, small->palette_inverted);
  ASSERT_EQ(kr_setdevice(st, d), 0);
  rect(0, 0, 100, 200);
  ASSERT_EQ(kr_fill(st), 0);
  EXPECT_EQ(count_set(big), 100 * 200);
  // One-bit lines of 4000 pixels take at least 500 bytes, so 200 lines need 100000 bytes. That
  // size is refused with limitcheck, not with rangecheck as an empty size is.
  EXPECT_EQ(kr_makedevice(&d, &small->dev, &m, 4000, 200, device_alloc), e_limitcheck);
}

// One row for kr_makeimagedevice: palette and colors go in, code is the expected result. The
// remaining fields are looked at only when code is 0, so refused rows leave them out.
struct palette_case {
  const char* what;
  std::vector<float> palette;
  int colors;
  int code;
  int inverted = 0, is_color = 0, depth = 0;
};

TEST_F(DeviceManage, MakeImageDevicePalettes) {
  std::vector<float> grey256, colour256;
  for (int i = 0; i < 256; i++) {
    // Each palette entry is three floats. In grey256 they are equal throughout; colour256 differs
    // in entry 9 alone, whose blue is 0.5 instead of 9/255, and that must be enough to set
    // is_color.
    for (int c = 0; c < 3; c++) grey256.push_back(i / 255.0f);
    colour256.insert(colour256.end(), {i / 255.0f, i / 255.0f, i == 9 ? 0.5f : i / 255.0f});
  }
  const palette_case cases[] = {
      {"black, white", {0, 0, 0, 1, 1, 1}, 2, 0, 0, 0, 1},
      {"white, black: inverted", {1, 1, 1, 0, 0, 0}, 2, 0, 0xFFFF, 0, 1},
      {"black, black: no white", {0, 0, 0, 0, 0, 0}, 2, e_rangecheck},
      {"red, white: no black", {1, 0, 0, 1, 1, 1}, 2, e_rangecheck},
      {"1.0005 is accepted", {0, 0, 0, 1.0005f, 1.0005f, 1.0005f}, 2, 0, 0, 0, 1},
      {"-0.0009 is accepted", {-0.0009f, -0.0009f, -0.0009f, 1, 1, 1}, 2, 0, 0, 0, 1},
      {"1.002 is refused", {0, 0, 0, 1.002f, 1, 1}, 2, e_rangecheck},
      {"NaN is refused", {0, 0, 0, 1, NAN, 1}, 2, e_rangecheck},
      {"grey ramp", grey256, 256, 0, 0, 0, 8},
      {"one colour entry makes a colour device", colour256, 256, 0, 0, 1, 8},
      {"24 bits: no palette", {}, -24, 0, 0, 1, 24},
      {"32 bits: no palette", {}, -32, 0, 0, 1, 32},
      {"three colours", {0, 0, 0, 1, 1, 1, 0.5f, 0.5f, 0.5f}, 3, e_rangecheck},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    device* d = nullptr;
    const matrix m = make_matrix(2, 0, 0, -2, 0, 20);
    // A positive colors counts palette entries, a negative one gives the depth directly, as -24
    // does, and goes with an empty palette.
    ASSERT_EQ(kr_makeimagedevice(&d, &m, 10, 10, c.palette.data(), c.colors, device_alloc), c.code);
    // A refused row has made no device, so nothing below may touch d.
    if (c.code < 0) continue;
    memory_device* md = mem_device_of(d);
    EXPECT_EQ(md->palette_inverted, c.inverted);
    EXPECT_EQ(d->is_color, c.is_color);
    EXPECT_EQ(d->depth, c.depth);
    EXPECT_EQ(d->is_open, 0);
    EXPECT_EQ(md->palette_size, c.colors > 0 ? c.colors : 0);
    // Entries are stored as three bytes, so palette[3] is the red of the second entry: 255 for
    // black, white and 0 for white, black. The row with 1.0005 must also end at 255 and not
    // overflow the byte.
    if (c.colors == 2) {
      EXPECT_EQ(md->palette[3], c.inverted ? 0 : 255);
    }
    matrix out;
    int w, h;
    kr_deviceparams(d, &out, &w, &h);
    EXPECT_EQ(mcoef(out.xx), 2);
    EXPECT_EQ(mcoef(out.ty), 20);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 10);
  }
}

TEST_F(DeviceManage, InstallingTwiceErasesOnlyTheFirstTime) {
  memory_device* md = make_image_device(16, 4, 2, white_black);
  // 0x5A has four bits set in every byte, so a count of 0 after the installation can come only
  // from the erase.
  memset(md->base, 0x5A, md->raster * 4u);  // garbage before the first installation
  ASSERT_EQ(kr_setdevice(st, &md->dev), 0);
  EXPECT_EQ(md->dev.is_open, 1);
  EXPECT_EQ(count_set(md), 0) << "opened and erased to white";
  // White has colour value 1 here although a white page counts no set pixels; colour values and
  // counted pixels run opposite ways on this device.
  EXPECT_EQ(st->device->white, 1u);
  EXPECT_EQ(st->device->black, 0u);
  rect(0, 0, 3, 1);
  ASSERT_EQ(kr_fill(st), 0);
  // is_open is still 1, so this second selection must keep the 3 x 1 = 3 pixels just painted.
  // Closing below succeeds a second time too.
  ASSERT_EQ(kr_setdevice(st, &md->dev), 0);
  EXPECT_EQ(count_set(md), 3) << "already open: not erased";
  ASSERT_EQ(kr_closedevice(&md->dev), 0);
  EXPECT_EQ(md->dev.is_open, 0);
  EXPECT_EQ(kr_closedevice(&md->dev), 0);
}

TEST_F(DeviceManage, SelectingResetsTheMatrixClipAndColour) {
  const matrix m = make_matrix(1, 0, 0, -1, 0, 20);
  memory_device* md = make_image_device(30, 20, -24, nullptr, m);
  // Colour and translation are changed before the device is selected: selecting must drop the
  // translation, so tx is 0 and not 5, and must work out the colour value again.
  kr_setrgbcolor(st, 1, 0, 0);
  kr_translate(st, 5, 5);
  ASSERT_EQ(kr_setdevice(st, &md->dev), 0);
  matrix ctm;
  kr_currentmatrix(st, &ctm);
  EXPECT_EQ(mcoef(ctm.yy), -1);
  EXPECT_EQ(mcoef(ctm.ty), 20);
  EXPECT_EQ(mcoef(ctm.tx), 0);
  // The low byte of a 24-bit colour value stays 0. Red 255 sits in the byte above it, giving
  // 0x0000FF00, and white fills all three upper bytes.
  EXPECT_EQ(st->dev_color->color0, 0x0000FF00u) << "the colour is rendered for the new device";
  EXPECT_EQ(st->device->white, 0xFFFFFF00u);
  // The clip is the device's page: the initial clipping region of an image
  // device of resolution 1 is 72 times its size, and drawing is clipped to
  // the device itself.
  rect(-10, -10, 100, 100);
  EXPECT_EQ(kr_fill(st), 0);
  EXPECT_EQ(line_of(md, 19)[29 * 3], 255);
}

TEST_F(DeviceManage, TheNullDevice) {
  EXPECT_STREQ(kr_devicename(kr_currentdevice(st)), "null");
  EXPECT_EQ(kr_currentdevice(st), kr_null_device());
  EXPECT_EQ(kr_null_device()->is_open, 1);
  rect(0, 0, 100, 100);
  EXPECT_EQ(kr_fill(st), 0);
  EXPECT_EQ(kr_copypage(st), 0);
  EXPECT_EQ(kr_flushpage(st), 0);
  EXPECT_EQ(kr_erasepage(st), 0);
  // mono also selects the device it makes, which is why it is current on the next line without a
  // kr_setdevice.
  memory_device* md = mono(8, 8);
  EXPECT_EQ(kr_currentdevice(st), &md->dev);
  EXPECT_EQ(kr_nulldevice(st), 0);
  EXPECT_EQ(kr_currentdevice(st), kr_null_device());
  matrix m;
  int w, h;
  kr_deviceparams(kr_null_device(), &m, &w, &h);
  EXPECT_EQ(mcoef(m.xx), 1);
  EXPECT_EQ(mcoef(m.yy), -1);
  EXPECT_EQ(w, 0);
}

TEST_F(DeviceManage, CopyScanLinesOnlyFromImageDevices) {
  memory_device* md = make_image_device(20, 3, -24, nullptr);
  uint8_t buffer[200];
  int lines = -1;
  uint32_t bytes = 0;
  EXPECT_EQ(kr_copyscanlines(&md->dev, 1, buffer, sizeof buffer, &lines, &bytes), 0);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(bytes, 120u);
  // With 59 bytes not one whole line fits: that is a success with 0 lines, not an error. The byte
  // count may be left out with a null pointer.
  EXPECT_EQ(kr_copyscanlines(&md->dev, 0, buffer, 59, &lines, nullptr), 0);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(kr_copyscanlines(kr_getdevice(0), 0, buffer, sizeof buffer, &lines, &bytes), e_undefined);
  EXPECT_EQ(kr_copyscanlines(kr_null_device(), 0, buffer, sizeof buffer, &lines, &bytes), e_undefined);
}

TEST_F(DeviceManage, VMerrorWhileMaking) {
  const matrix m = make_matrix(1, 0, 0, 1, 0, 0);
  device* d = nullptr;
  // Making an image device allocates at least twice; each of the first two allocations fails in
  // turn. The fault is switched off again with 0 before anything else runs.
  for (int n = 1; n <= 2; n++) {
    heap_fail_after(n);
    EXPECT_EQ(kr_makeimagedevice(&d, &m, 10, 10, white_black, 2, device_alloc), e_VMerror) << n;
    heap_fail_after(0);
  }
  heap_fail_after(1);
  EXPECT_EQ(kr_makedevice(&d, kr_getdevice(3), &m, 10, 10, device_alloc), e_VMerror);
  heap_fail_after(0);
  // The prototypes themselves: every allocation of kr_devices_init in turn.
  kr_devices_release();
  // Counted after the release, so a failed kr_devices_init must free whatever it had already
  // allocated to come back to this number.
  const size_t blocks = heap_get_stats().blocks;
  int code = e_VMerror, n = 1;
  // The loop ends at the first n beyond the last allocation. With 1 + 10 + 4 = 15 allocations, n =
  // 16 succeeds, the n++ still runs, and n - 1 is 16. The successful pass also puts the prototypes
  // back.
  for (; code == e_VMerror; n++) {
    heap_fail_after(n);
    code = kr_devices_init();
    heap_fail_after(0);
    if (code < 0) {
      EXPECT_EQ(heap_get_stats().blocks, blocks);
    }
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(n - 1, 16) << "the null device, ten list devices, four memory prototypes";
}

TEST(DeviceDefaults, DefaultProcedures) {
  device d{};
  d.width = 100, d.height = 50, d.x_resolution = 144, d.y_resolution = 36;
  matrix m;
  // Resolution over 72 gives the scale: 144 / 72 = 2 and 36 / 72 = 0.5, negated because device
  // lines run downwards. The height, 50, becomes ty.
  dev_default_initial_matrix(&d, &m);
  EXPECT_EQ(mcoef(m.xx), 2);
  EXPECT_EQ(mcoef(m.yy), -0.5);
  EXPECT_EQ(mcoef(m.ty), 50);
  EXPECT_EQ(dev_default_rgb_to_color(&d, 1, 3, 2), 3u);
  uint16_t rgb[3];
  EXPECT_EQ(dev_default_color_to_rgb(&d, 0x12345, rgb), 0);
  // Only the low 16 bits of the colour value survive, so 0x12345 reads back as 0x2345.
  EXPECT_EQ(rgb[0], 0x2345);
  EXPECT_EQ(rgb[2], 0x2345);
  EXPECT_EQ(dev_default_draw_line(&d, 0, 0, 1, 1, 0), -1);
  EXPECT_EQ(dev_default_fill_trapezoid(&d, 0, 0, 1, 0, 1, 1, 0), -1);
  // output_page is the device's own flush.
  static int flushes;
  // dev_complete_procs fills in the procedures not named here. The lambda becomes a plain function
  // pointer and so cannot capture; flushes has to be static for it to count in.
  static const device_procs counting = dev_complete_procs({.flush = [](device*) { return ++flushes; }});
  d.procs = &counting;
  EXPECT_EQ(dev_proc_output_page(&d)(&d), 1);
  EXPECT_EQ(flushes, 1);
}

}  // namespace
