// The Epson driver: its exact byte sequences, and its pages decoded back by
// a small ESC/P interpreter of the test's own, which must give, bit for
// bit, the page the one-bit page device renders at the same resolution.
#include <gtest/gtest.h>

#include <string>

#include "devices/epson.h"
#include "page_support.h"

namespace {

using namespace page_test;

struct Epson : PaintFixture {
  std::vector<printer_device*> opened;
  void TearDown() override {
    for (printer_device* pd : opened) EXPECT_EQ(kr_closedevice(&pd->dev), 0);
    PaintFixture::TearDown();
  }
  printer_device* open(const char* name, int w, int h, float xres, float yres, bool bands) {
    printer_device* pd = make_printer(name, w, h, xres, yres, bands);
    if (!pd) return nullptr;
    pd->dev.left_margin = 0.25f, pd->dev.right_margin = 0.5f;  // the Epson's, on both
    EXPECT_EQ(kr_setdevice(st, &pd->dev), 0);
    opened.push_back(pd);
    return pd;
  }
  std::string print(printer_device* pd) {
    FILE* f = tmpfile();
    EXPECT_EQ(eps_print_page(pd, f), 0);
    std::string s;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) s += char(c);
    fclose(f);
    return s;
  }
  // Pixels (x0 .. x1, y0 .. y1) black, straight on the device.
  void box(int x0, int y0, int x1, int y1) {
    device* d = kr_currentdevice(st);
    ASSERT_EQ(dev_proc_fill_rectangle(d)(d, int16_t(x0), int16_t(y0), int16_t(x1 - x0), int16_t(y1 - y0), 1), 0);
  }
};

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += char(b);
  return s;
}

const std::string start_of_page = bytes({0x1B, 0x40, 0x1B, 0x6C, 0x00, 0x1B, 0x51, 0xFF, 0x0D});
const std::string end_of_page = bytes({0x0C, 0x1B, 0x40});

// An ESC/P interpreter for what the driver sends: a page of width x height
// dots, one byte per dot.  Fails the test on anything else.
struct escp {
  int width, height, columns_per_sixtieth;
  bool pins24;
  uint8_t mode;
  std::vector<uint8_t> dots;
  std::string error;
  escp(int w, int h, float xres, float yres)
      : width(w), height(h), columns_per_sixtieth(int(xres) / 60), pins24(yres >= 100),
        dots(size_t(w) * h) {
    const uint8_t table[4] = {0xFF, 0x00, 0x01, 0x07};
    mode = uint8_t(table[int(xres) / 60] | (pins24 ? 0x20 : 0));
  }
  bool run(const std::string& s) {
    if (s.compare(0, start_of_page.size(), start_of_page) != 0) return fail("no start of page");
    size_t p = start_of_page.size();
    int x = 0, y = 0;
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    while (p < s.size()) {
      const uint8_t c = byte(p);
      if (c == 0x0D) {
        x = 0, p++;
      } else if (c == 0x0C) {
        if (s.substr(p) != end_of_page) return fail("bytes after the form feed");
        return true;
      } else if (c == 0x1B && p + 1 < s.size()) {
        const uint8_t op = byte(p + 1);
        if (op == 0x4A) {  // fine line feed: n/180 inch (24 pins), n/216 (8 pins)
          const int n = byte(p + 2);
          if (!pins24 && n % 3) return fail("an 8-pin feed of a part of a line");
          y += pins24 ? n : n / 3;
          p += 3;
        } else if (op == 0x5C) {  // horizontal move in 1/120 inch
          const int v = byte(p + 2) | byte(p + 3) << 8;
          if (v % 2) return fail("a move of half a sixtieth");
          x += v / 2 * columns_per_sixtieth;
          p += 4;
        } else if (op == 0x4B || op == 0x4C || op == 0x2A) {
          size_t at = p + 2;
          uint8_t m = uint8_t(op - 0x4B);
          if (op == 0x2A) m = byte(at++);
          if (m != mode) return fail("graphics in another mode");
          const int n = byte(at) | byte(at + 1) << 8;
          const int b = pins24 ? 3 : 1;
          at += 2;
          if (at + size_t(n) * b > s.size()) return fail("graphics cut short");
          for (int col = 0; col < n; col++, x++)
            for (int k = 0; k < b; k++)
              for (int bit = 0; bit < 8; bit++)
                if (byte(at + size_t(col) * b + k) & (0x80 >> bit)) {
                  const int dy = y + 8 * k + bit;
                  if (x >= width || dy >= height) return fail("a dot off the page");
                  dots[size_t(dy) * width + x] = 1;
                }
          p = at + size_t(n) * b;
        } else {
          return fail("unknown escape");
        }
      } else {
        return fail("unknown byte");
      }
    }
    return fail("no end of page");
  }
  bool fail(const char* why) {
    error = why;
    return false;
  }
};

// The page device's lines as one byte per dot.
std::vector<uint8_t> dots_of(printer_device* pd) {
  std::vector<uint8_t> bits = page_of(pd), out;
  const int w = pd->dev.width, lb = (w + 7) / 8;
  for (int y = 0; y < pd->dev.height; y++)
    for (int x = 0; x < w; x++) out.push_back((bits[size_t(y) * lb + x / 8] >> (7 - x % 8)) & 1);
  return out;
}

TEST(Transpose, BitsCrossTheDiagonal) {
  struct row {
    uint8_t in[8], out[8];
  };
  const row rows[] = {
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {{0, 0, 0, 0, 0, 0, 0, 0x80}, {0x01, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const row& r : rows) {
    uint8_t out[8];
    transpose_8x8(r.in, 1, out, 1);
    EXPECT_EQ(memcmp(out, r.out, 8), 0);
  }
  // Any input, with strides: bit (7 - i) of output j is bit (7 - j) of input i.
  std::mt19937 rng(1);
  for (int t = 0; t < 200; t++) {
    uint8_t in[8 * 5], out[8 * 3] = {};
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    transpose_8x8(in, 5, out, 3);
    for (int i = 0; i < 8; i++)
      for (int j = 0; j < 8; j++) ASSERT_EQ((out[3 * j] >> (7 - i)) & 1, (in[5 * i] >> (7 - j)) & 1);
  }
}

TEST_F(Epson, ABlankPageIsTheStartAndTheEndOfAPage) {
  printer_device* pd = open("epson", 1530, 1980, 180, 180, true);
  EXPECT_EQ(print(pd), start_of_page + end_of_page);
}

TEST_F(Epson, ByteSequencesOfTheDocumentedCases) {
  printer_device* pd = open("epson", 1530, 1980, 180, 180, true);
  // A dot at the top left, a blank stretch of 30 columns, then a dot: one
  // pass of 24 lines at 180 dpi in mode 0x27.
  box(0, 0, 1, 1);
  box(31, 0, 32, 1);
  // 600 blank lines below the first pass (lines 24 .. 623), then a pass.
  box(0, 624, 1, 625);
  const std::string got = print(pd);
  const std::string expected =
      start_of_page +
      bytes({0x1B, 0x2A, 0x27, 1, 0, 0x80, 0, 0}) +  // column 0
      bytes({0x1B, 0x5C, 20, 0}) +                    // 30 columns (90 bytes) = 10 sixtieths
      bytes({0x1B, 0x2A, 0x27, 1, 0, 0x80, 0, 0}) +   // column 31
      bytes({0x0D}) +
      bytes({0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 114}) +  // 24 + 600 - 510
      bytes({0x1B, 0x2A, 0x27, 1, 0, 0x80, 0, 0, 0x0D}) + end_of_page;
  EXPECT_EQ(got, expected);
}

TEST_F(Epson, EightPinModesUseTheirGraphicsCommands) {
  struct row {
    float xres;
    std::string graphics;  // the command for one column
  };
  const row rows[] = {
      {60, bytes({0x1B, 0x4B, 1, 0})},
      {120, bytes({0x1B, 0x4C, 1, 0})},
      {180, bytes({0x1B, 0x2A, 0x07, 1, 0})},
  };
  for (const row& r : rows) {
    printer_device* pd = open("epson", int(8.5 * r.xres), 792, r.xres, 72, true);
    box(0, 3, 1, 4);      // a pass starts at the first line with ink
    box(0, 300, 1, 301);
    const std::string got = print(pd);
    // Three blank lines of 3/216 inch first; after the pass of lines 3 .. 10,
    // its 24 and 289 blank lines of 3 each: 891 = 255 x 3 + 126.
    const std::string expected = start_of_page + bytes({0x1B, 0x4A, 9}) + r.graphics + bytes({0x80, 0x0D}) +
                                 bytes({0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 126}) +
                                 r.graphics + bytes({0x80, 0x0D}) + end_of_page;
    EXPECT_EQ(got, expected) << r.xres;
  }
}

TEST_F(Epson, TrailingBlankColumnsAndShortStretchesAreNotSkipped) {
  printer_device* pd = open("epson", 1530, 1980, 180, 180, true);
  box(0, 0, 1, 1);
  box(4, 0, 5, 1);  // 3 blank columns = 9 bytes: too short for a move
  const std::string got = print(pd);
  std::string cols = bytes({0x80, 0, 0}) + std::string(9, '\0') + bytes({0x80, 0, 0});
  EXPECT_EQ(got, start_of_page + bytes({0x1B, 0x2A, 0x27, 5, 0}) + cols + bytes({0x0D}) + end_of_page);
}

// Decoding against the page device, on pages of every kind of content.
void compare_pages(Epson* t, float xres, float yres, unsigned seed) {
  const int w = int(8.5 * xres), h = int(11 * yres);
  printer_device* epson = t->open("epson", w, h, xres, yres, true);
  random_page(seed, t->st).draw(60);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string stream = t->print(epson);
  printer_device* pbm = t->open("pbm", w, h, xres, yres, false);
  random_page(seed, t->st).draw(60);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(epson->buffer_space, 20000u) << "the Epson page went through the command list";
  ASSERT_EQ(pbm->buffer_space, 0u) << "the page device kept the whole page";
  escp decoded(w, h, xres, yres);
  ASSERT_TRUE(decoded.run(stream)) << decoded.error;
  const std::vector<uint8_t> expected = dots_of(pbm);
  size_t set = 0, differ = 0;
  for (size_t i = 0; i < expected.size(); i++) set += expected[i], differ += expected[i] != decoded.dots[i];
  EXPECT_GT(set, 1000u) << "the page has ink";
  EXPECT_EQ(differ, 0u) << xres << "x" << yres << " seed " << seed;
  // Blank passes were fed over, and blank stretches skipped.
  EXPECT_NE(stream.find(bytes({0x1B, 0x4A})), std::string::npos);
  EXPECT_NE(stream.find(bytes({0x1B, 0x5C})), std::string::npos);
}

TEST_F(Epson, PagesDecodeToWhatThePageDeviceRendersIn24PinMode) {
  for (unsigned seed : {1u, 2u}) compare_pages(this, 180, 180, seed);
}

TEST_F(Epson, PagesDecodeToWhatThePageDeviceRendersIn8PinMode) {
  compare_pages(this, 120, 72, 3);
  compare_pages(this, 60, 72, 4);
}

TEST_F(Epson, AResolutionTheHeadCannotPrintIsRefused) {
  for (auto res : {std::pair<float, float>{300, 300}, {180, 120}, {90, 72}}) {
    printer_device* pd = make_printer("epson", 100, 100, res.first, res.second, true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kr_setdevice(st, &pd->dev), e_rangecheck);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("The epson device prints at 60, 120 or 180 dots per inch across and 72 or 180 down"),
              std::string::npos) << err;
    EXPECT_EQ(pd->dev.is_open, 0);
  }
}

}  // namespace
