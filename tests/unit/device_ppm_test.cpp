// Image dumps: the header of every kind and the pixel bytes that follow.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "devices/ppm_dump.h"
#include "paint_support.h"

namespace {

using namespace paint_test;

// Compares image dumps byte for byte. A test makes a memory device and paints it, dump writes it
// to a temporary file and reads that file back as a string, and the expected value is the text
// header followed by pixel bytes. The last test calls the writer directly to provoke write,
// memory, depth and type errors.
std::string dump(device* d, int* code = nullptr) {
  FILE* f = tmpfile();
  int c = kr_writeppmfile(d, f);
  if (code) *code = c;
  std::string s;
  rewind(f);
  // The character is kept in an int so that a pixel byte of 255 is not taken for the end of the
  // file.
  for (int ch; (ch = fgetc(f)) != EOF;) s += char(ch);
  fclose(f);
  return s;
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += char(v);
  return s;
}

struct DevicePpm : PaintFixture {
  // Leaving g out, or passing it negative, means a grey level; otherwise the three values are red,
  // green and blue. The device is selected first, because the fill goes to the current one.
  void paint(memory_device* md, double gray_or_r, double g = -1, double b = -1) {
    ASSERT_EQ(kr_setdevice(st, &md->dev), 0);
    if (g < 0)
      kr_setgray(st, gray_or_r);
    else
      kr_setrgbcolor(st, gray_or_r, g, b);
    rect(0, 0, md->dev.width, md->dev.height);
    ASSERT_EQ(kr_fill(st), 0);
  }
};

TEST_F(DevicePpm, OneBitDump) {
  memory_device* md = mono(10, 2);
  rect(0, 0, 3, 1);
  ASSERT_EQ(kr_fill(st), 0);
  int code;
  // Ten pixels need 2 bytes per row, with no further padding in the dump. Three black pixels give
  // 0xE0.
  EXPECT_EQ(dump(&md->dev, &code), "P4\n# Kestrune 1 bit mono image dump\n10 2\n" + bytes({0xE0, 0, 0, 0}));
  EXPECT_EQ(code, 0);
}

TEST_F(DevicePpm, GreyPaletteGivesLevelsNotIndexes) {
  std::vector<float> grey(3 * 256);
  // The ramp runs backwards, entry i holding level 255 - i, so an index written in place of a
  // level would show up as 204 instead of 51.
  for (int i = 0; i < 256; i++) grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = (255 - i) / 255.0f;
  memory_device* md = make_image_device(3, 1, 256, grey.data());
  paint(md, 0.2);  // the nearest entry to level 51 is index 204
  EXPECT_EQ(dump(&md->dev), "P5\n# Kestrune 8 bit gray scale image dump\n3 1\n255\n" + bytes({51, 51, 51}));
}

TEST_F(DevicePpm, ColourPaletteGivesRgb) {
  std::vector<float> pal(3 * 256, 1.0f);
  pal[0] = pal[1] = pal[2] = 0;
  // Entry 5 is pure red, the one entry that is neither black nor white.
  pal[3 * 5] = 1, pal[3 * 5 + 1] = 0, pal[3 * 5 + 2] = 0;
  memory_device* md = make_image_device(2, 2, 256, pal.data());
  paint(md, 1, 0, 0);
  EXPECT_EQ(dump(&md->dev), "P6\n# Kestrune 8 bit mapped color image dump\n2 2\n255\n" +
                                bytes({255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}));
}

TEST_F(DevicePpm, TrueColourDumps) {
  memory_device* d24 = make_image_device(2, 1, -24, nullptr);
  memory_device* d32 = make_image_device(2, 1, -32, nullptr);
  // The small addition keeps each level from falling just under a whole number when it is scaled
  // by 255.
  paint(d24, 1 / 255.0 + 1e-6, 2 / 255.0 + 1e-6, 3 / 255.0 + 1e-6);
  paint(d32, 1 / 255.0 + 1e-6, 2 / 255.0 + 1e-6, 3 / 255.0 + 1e-6);
  EXPECT_EQ(dump(&d24->dev), "P6\n# Kestrune 24 bit color image dump\n2 1\n255\n" + bytes({1, 2, 3, 1, 2, 3}));
  // The unused byte of a 32-bit pixel is dropped, so both dumps hold 3 bytes per pixel.
  EXPECT_EQ(dump(&d32->dev), "P6\n# Kestrune 32 bit color image dump\n2 1\n255\n" + bytes({1, 2, 3, 1, 2, 3}));
}

TEST_F(DevicePpm, FailuresAreReported) {
  memory_device* md = mono(64, 4);
  // On Linux, writes to this special file fail as if the disk were full. Where it cannot be
  // opened, this check is skipped.
  if (FILE* full = fopen("/dev/full", "w")) {
    // Without a buffer the failure shows during the dump itself and not as late as fclose.
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(kr_writeppmfile(&md->dev, full), e_ioerror);
    fclose(full);
  }
  FILE* f = tmpfile();
  heap_fail_after(1);
  EXPECT_EQ(kr_writeppmfile(&md->dev, f), e_VMerror);
  heap_fail_after(0);
  // Depth 4 matches none of the dump kinds. It is put back right after, since the same device must
  // be written successfully below.
  md->dev.depth = 4;
  EXPECT_EQ(kr_writeppmfile(&md->dev, f), e_undefinedresult);
  md->dev.depth = 1;
  // Through a device object: only memory image devices.
  ref r;
  r.type_attrs = static_cast<uint16_t>(type_bits(t_device));
  r.size = 0;
  // The reference is built by hand: a device object holds the arena offset of its structure.
  r.value = vm_off(md);
  EXPECT_EQ(kr_writeppmfile_ref(&r, f), 0);
  r.value = vm_off(kr_getdevice(0));
  EXPECT_EQ(kr_writeppmfile_ref(&r, f), e_typecheck);
  make_int(&r, 3);
  EXPECT_EQ(kr_writeppmfile_ref(&r, f), e_typecheck);
  fclose(f);
}

}  // namespace
