// The printer framework: the route chosen at open, reading lines, the
// scratch file's life, and the differential test of the two routes: the
// same seeded random pages drawn into one bitmap and through the command
// list give the same pixels, on every depth.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdlib>
#include <string>

#include "clist_support.h"
#include "devices/page_settings.h"
#include "page_support.h"

namespace {

using namespace page_test;

struct Printer : PaintFixture {
  std::string tmp;
  std::string old_tmpdir;
  bool had_tmpdir = false;
  void SetUp() override {
    PaintFixture::SetUp();
    char t[] = "/tmp/kr_printer_XXXXXX";
    tmp = mkdtemp(t);
    if (const char* v = getenv("TMPDIR")) had_tmpdir = true, old_tmpdir = v;
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    PaintFixture::TearDown();
    if (had_tmpdir)
      setenv("TMPDIR", old_tmpdir.c_str(), 1);
    else
      unsetenv("TMPDIR");
    (void)system(("rm -rf " + tmp).c_str());
  }
  int files() {
    int n = 0;
    if (DIR* d = opendir(tmp.c_str())) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }
};

TEST_F(Printer, TheRouteFollowsTheSizeOfThePageBitmap) {
  // The Epson page needs (192 + 4) x 1980 bytes: the command list; 100 x 100
  // pixels need 1600: one bitmap.
  device* epson = prototype("epson");
  ASSERT_EQ(kr_setdevice(st, epson), 0);
  EXPECT_EQ(printer_of(epson)->buffer_space, 20000u);
  EXPECT_EQ(printer_of(epson)->target, &printer_of(epson)->clist.dev);
  EXPECT_EQ(files(), 1) << "the command list's scratch file";
  EXPECT_EQ(kr_closedevice(epson), 0);
  EXPECT_EQ(files(), 0) << "deleted when the device closes";
  device* small = nullptr;
  const matrix m = make_matrix(1, 0, 0, 1, 0, 0);
  ASSERT_EQ(kr_makedevice(&small, epson, &m, 100, 100, device_alloc), 0);
  ASSERT_EQ(kr_setdevice(st, small), 0);
  EXPECT_EQ(printer_of(small)->buffer_space, 0u);
  EXPECT_EQ(files(), 0);
  EXPECT_EQ(kr_closedevice(small), 0);
  // Page devices: kr's budget decides.
  printer_settings& s = kr_printer_settings();
  const uint64_t budget = s.max_bitmap;
  device* ppm = prototype("ppm");  // 612 x 792 x 24 bits: (1836 + 4) x 792 bytes
  for (uint64_t b : {uint64_t(1457280), uint64_t(1457279)}) {
    s.max_bitmap = b;
    ASSERT_EQ(kr_setdevice(st, ppm), 0);
    EXPECT_EQ(printer_of(ppm)->buffer_space != 0, b < 1457280) << b;
    EXPECT_EQ(kr_closedevice(ppm), 0);
  }
  // A budget too small for the page's bands gets the smallest buffer they
  // fit: 300 dpi colour lines of 7650 bytes do not fit 20000.
  s.max_bitmap = 0;
  device* big = nullptr;
  ASSERT_EQ(kr_makedevice(&big, ppm, &m, 2550, 3300, device_alloc), 0);
  ASSERT_EQ(kr_setdevice(st, big), 0);
  EXPECT_GT(printer_of(big)->buffer_space, 20000u);
  EXPECT_TRUE(clist_fits(2550, 3300, 24, printer_of(big)->buffer_space));
  EXPECT_FALSE(clist_fits(2550, 3300, 24, printer_of(big)->buffer_space / 2));
  EXPECT_EQ(kr_closedevice(big), 0);
  s.max_bitmap = budget;
}

TEST_F(Printer, AHeapThatCannotGiveTheBitmapGivesSmallerBands) {
  // 8 MiB left: neither the 25 MB page bitmap nor a 64 MiB band buffer.
  const size_t limit = heap_set_limit(heap_get_stats().high_water + (8u << 20));
  printer_device* pd = make_printer("ppm", 2550, 3300, 300, 300, false, 64u << 20);
  ASSERT_EQ(kr_setdevice(st, &pd->dev), 0);
  EXPECT_GT(pd->buffer_space, 0u) << "bands";
  EXPECT_LT(pd->buffer_space, 8u << 20);
  random_page(5, st).draw(10);
  EXPECT_EQ(page_of(pd).size(), size_t(2550) * 3 * 3300);
  EXPECT_EQ(kr_closedevice(&pd->dev), 0);
  heap_set_limit(limit);
}

TEST_F(Printer, LinesEndWithTheirPadBitsClear) {
  for (bool bands : {false, true}) {
    printer_device* pd = make_printer("pbm", 1530, 40, 180, 180, bands);
    ASSERT_EQ(kr_setdevice(st, &pd->dev), 0);
    device* d = &pd->dev;
    ASSERT_EQ(dev_proc_fill_rectangle(d)(d, 0, 0, 1530, 40, 1), 0);
    uint8_t lines[192 * 3];
    ASSERT_EQ(printer_get_lines(pd, 37, lines, sizeof lines), 3);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(lines[192 * i + 190], 0xFF);
      EXPECT_EQ(lines[192 * i + 191], 0xC0) << "the six bits past pixel 1529";
    }
    EXPECT_EQ(kr_closedevice(d), 0);
  }
}

// The two routes on one seeded page.
void same_pixels(Printer* t, const char* name, int depth, int w, int h, uint32_t buffer, unsigned seed, int items) {
  std::vector<uint8_t> pages[2];
  for (int bands = 0; bands < 2; bands++) {
    printer_device* pd = make_printer(name, w, h, 100, 100, bands != 0, buffer);
    ASSERT_NE(pd, nullptr);
    if (depth == 32) pd->dev.depth = 32;
    ASSERT_EQ(kr_setdevice(t->st, &pd->dev), 0);
    EXPECT_EQ(pd->buffer_space != 0, bands != 0);
    random_page(seed, t->st).draw(items);
    if (::testing::Test::HasFatalFailure()) return;
    pages[bands] = page_of(pd);
    if (bands) {
      EXPECT_GE(pd->clist.band_count, 2) << name;
      // A small buffer: every band's commands are in several segments.
      if (buffer <= 20000) {
        EXPECT_GE(clist_test::read_segments(pd->clist.file, pd->clist.band_count).count, 3);
      }
    }
    EXPECT_EQ(kr_closedevice(&pd->dev), 0);
  }
  ASSERT_EQ(pages[0].size(), pages[1].size());
  // The page has ink: a good part of it differs from its commonest byte.
  size_t counts[256] = {};
  for (uint8_t b : pages[0]) counts[b]++;
  size_t most = 0;
  for (size_t c : counts) most = c > most ? c : most;
  EXPECT_GT(pages[0].size() - most, pages[0].size() / 20) << name << " depth " << depth;
  size_t first = 0;
  while (first < pages[0].size() && pages[0][first] == pages[1][first]) first++;
  EXPECT_EQ(first, pages[0].size()) << name << " depth " << depth << " seed " << seed << ": first difference at byte "
                                    << first << " (line " << first / ((size_t(w) * depth + 7) / 8) << ")";
}

TEST_F(Printer, BandsAndTheWholePageGiveTheSamePixelsOnEveryDepth) {
  struct row {
    const char* name;
    int depth;
  };
  const row rows[] = {{"pbm", 1}, {"pgm", 8}, {"ppm", 24}, {"ppm", 32}};
  for (const row& r : rows)
    for (unsigned seed = 1; seed <= 3; seed++) {
      same_pixels(this, r.name, r.depth, 850, 1100, 100000, seed, 80);
      if (HasFatalFailure()) return;
    }
}

TEST_F(Printer, BandsAndTheWholePageAgreeWithATinyBandBuffer) {
  // 20000 bytes: a few lines per band, and every band's commands spread
  // over many segments.
  const int depths[] = {1, 8, 24, 32};
  for (int depth : depths) {
    const char* name = depth == 1 ? "pbm" : depth == 8 ? "pgm" : "ppm";
    same_pixels(this, name, depth, depth == 1 ? 850 : 300, 400, 20000, 40 + depth, 60);
    if (HasFatalFailure()) return;
  }
}

TEST_F(Printer, MarksOfAnEarlierPageStayUntilThePageIsErased) {
  // copypage, then drawing on: both routes show both pages' marks.
  std::vector<uint8_t> pages[2];
  printer_settings& s = kr_printer_settings();
  const std::string out = tmp + "/pages.pgm";
  s.output = out.c_str();
  for (int bands = 0; bands < 2; bands++) {
    printer_device* pd = make_printer("pgm", 300, 300, 72, 72, bands != 0);
    ASSERT_EQ(kr_setdevice(st, &pd->dev), 0);
    random_page(9, st).draw(30);
    ASSERT_EQ(kr_copypage(st), 0);
    random_page(10, st).draw(30);
    pages[bands] = page_of(pd);
    EXPECT_EQ(kr_closedevice(&pd->dev), 0);
  }
  s.output = nullptr;
  EXPECT_EQ(pages[0], pages[1]);
}

TEST_F(Printer, EachPageWithoutAnOutputGoesToAScratchFileOfItsOwn) {
  printer_device* pd = make_printer("pbm", 64, 64, 72, 72, true);
  ASSERT_EQ(kr_setdevice(st, &pd->dev), 0);
  EXPECT_EQ(files(), 1);  // the command list's
  for (int page = 1; page <= 2; page++) {
    testing::internal::CaptureStderr();
    ASSERT_EQ(kr_copypage(st), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("The page is in the file " + tmp + "/_temp_", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.size() - 5), ".pbm\n");
    EXPECT_EQ(files(), 1 + page);
  }
  EXPECT_EQ(kr_closedevice(&pd->dev), 0);
  EXPECT_EQ(files(), 2) << "the pages stay, the command list's file goes";
}

TEST_F(Printer, ACopyOfAnOpenPrinterHasNothingOfItsFilesOrBuffers) {
  device* epson = prototype("epson");
  ASSERT_EQ(kr_setdevice(st, epson), 0);
  ASSERT_EQ(printer_get_lines(printer_of(epson), 0, nullptr, 0), 0);  // prepared for reading
  ASSERT_NE(printer_of(epson)->clist.play_buffer, nullptr);
  const matrix m = make_matrix(1, 0, 0, 1, 0, 0);
  for (int size : {100, 2000}) {  // one bitmap, then bands
    device* copy = nullptr;
    ASSERT_EQ(kr_makedevice(&copy, epson, &m, size, size, device_alloc), 0);
    ASSERT_EQ(kr_setdevice(st, copy), 0);
    EXPECT_NE(printer_of(copy)->job, printer_of(epson)->job);
    EXPECT_EQ(kr_closedevice(copy), 0);
  }
  // The original still works: its page goes out, and the next is drawn.
  ASSERT_EQ(kr_setdevice(st, epson), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kr_copypage(st), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("To print the page, copy the file"), std::string::npos);
  ASSERT_EQ(dev_proc_fill_rectangle(epson)(epson, 0, 0, 8, 1, 1), 0);
  uint8_t line[192];
  ASSERT_EQ(printer_get_lines(printer_of(epson), 0, line, sizeof line), 1);
  EXPECT_EQ(line[0], 0xFF);
  EXPECT_EQ(kr_closedevice(epson), 0);
}

TEST_F(Printer, AnOpenPrinterIsClosedAtTheEndEvenWhenItsRecordIsGone) {
  printer_device* pd = make_printer("pbm", 2000, 2000, 72, 72, true);
  ASSERT_EQ(kr_setdevice(st, &pd->dev), 0);
  ASSERT_EQ(kr_nulldevice(st), 0);
  EXPECT_EQ(files(), 1);
  memset(pd, 0xA5, sizeof *pd);  // a restore gave its memory back
  printer_close_all();
  EXPECT_EQ(files(), 0);
}

}  // namespace
