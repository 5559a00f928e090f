// printer_change_page: an open printer takes another page size and
// resolution on either route, keeps its output stream and its page count,
// and goes back to its old page when the new one cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "devices/page_settings.h"
#include "graphics/paint.h"
#include "page_support.h"

namespace {

using namespace page_test;

struct PrinterPageChange : PaintFixture {
  std::string tmp;
  void SetUp() override {
    PaintFixture::SetUp();
    char t[] = "/tmp/kr_pagechange_XXXXXX";
    tmp = mkdtemp(t);
  }
  void TearDown() override {
    kr_printer_settings().output = nullptr;
    PaintFixture::TearDown();
    (void)system(("rm -rf " + tmp).c_str());
  }
  // The PGM images in a file, in order: "WxH" each, with " blank" when
  // every pixel is white.
  std::string pages(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    size_t p = 0;
    while ((p = all.find("P5\n", p)) != std::string::npos) {
      std::istringstream s(all.substr(p + 3, 100));
      std::string comment;
      int w = 0, h = 0;
      std::getline(s, comment);  // "# kr page n"
      s >> w >> h;
      const size_t pixels = all.find("255\n", p) + 4;
      const size_t n = size_t(w) * size_t(h);
      if (w <= 0 || h <= 0 || pixels + n > all.size()) return out + " (truncated)";
      const bool blank = all.find_first_not_of('\xff', pixels) >= pixels + n;
      out += (out.empty() ? "" : ", ") + std::to_string(w) + "x" + std::to_string(h) + (blank ? " blank" : "");
      p = pixels + n;
    }
    return out;
  }
};

TEST_F(PrinterPageChange, TheNewPageGoesToTheSameOutputOnBothRoutes) {
  for (int bands = 0; bands < 2; bands++) {
    const std::string out = tmp + "/pages" + std::to_string(bands) + ".pgm";
    kr_printer_settings().output = out.c_str();
    printer_device* pd = make_printer("pgm", 300, 200, 72, 72, bands != 0);
    ASSERT_EQ(kr_setdevice(st, &pd->dev), 0);
    random_page(3, st).draw(10);
    ASSERT_EQ(kr_copypage(st), 0);
    ASSERT_EQ(printer_change_page(&pd->dev, 150, 400, 144, 150), 0);
    EXPECT_EQ(pd->dev.width, 150);
    EXPECT_EQ(pd->dev.height, 400);
    EXPECT_EQ(pd->dev.x_resolution, 144.0f);
    EXPECT_EQ(pd->dev.y_resolution, 150.0f);
    EXPECT_EQ(pd->buffer_space != 0, bands != 0) << "the route follows the device's rule";
    EXPECT_EQ(pd->page_number, 1u) << "the count goes on";
    // The graphics state takes the new page; it starts blank.
    ASSERT_EQ(kr_setdevice(st, &pd->dev), 0);
    ASSERT_EQ(kr_erasepage(st), 0);
    ASSERT_EQ(kr_copypage(st), 0);
    random_page(4, st).draw(10);
    // Asking again for the page it has keeps the page and its marks (the
    // third page is not blank).
    ASSERT_EQ(printer_change_page(&pd->dev, 150, 400, 144, 150), 0);
    ASSERT_EQ(kr_copypage(st), 0);
    EXPECT_EQ(pd->page_number, 3u);
    EXPECT_EQ(kr_closedevice(&pd->dev), 0);
    EXPECT_EQ(pages(out), "300x200, 150x400 blank, 150x400") << "bands " << bands;
  }
}

TEST_F(PrinterPageChange, APageThatCannotBeMadeLeavesTheOldOne) {
  const std::string out = tmp + "/pages.pgm";
  kr_printer_settings().output = out.c_str();
  printer_device* pd = make_printer("pgm", 130, 80, 72, 72, false);
  pd->antialias = 4;  // 10000 pixels drawn 4 times larger do not fit
  ASSERT_EQ(kr_setdevice(st, &pd->dev), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(printer_change_page(&pd->dev, 10000, 80, 72, 72), e_rangecheck);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("larger than kr can draw"), std::string::npos);
  EXPECT_EQ(pd->dev.width, 520) << "back at the old size, anti-aliased";
  EXPECT_EQ(pd->out_width, 130);
  ASSERT_EQ(kr_setdevice(st, &pd->dev), 0);
  random_page(5, st).draw(5);
  ASSERT_EQ(kr_copypage(st), 0);
  EXPECT_EQ(kr_closedevice(&pd->dev), 0);
  EXPECT_EQ(pages(out), "130x80");
}

TEST_F(PrinterPageChange, ImpossibleSizesAreRefusedAndAClosedPrinterOnlyTakesTheSize) {
  printer_device* pd = make_printer("pbm", 64, 64, 72, 72, false);
  const struct {
    int w, h;
    float xres, yres;
  } bad[] = {{0, 10, 72, 72}, {10, -1, 72, 72}, {32768, 10, 72, 72}, {10, 10, 0, 72}, {10, 10, 72, -5}};
  for (const auto& b : bad) {
    EXPECT_EQ(printer_change_page(&pd->dev, b.w, b.h, b.xres, b.yres), e_rangecheck) << b.w << " " << b.h;
    EXPECT_EQ(pd->dev.width, 64);
  }
  ASSERT_EQ(printer_change_page(&pd->dev, 50, 70, 100, 100), 0);
  EXPECT_EQ(pd->dev.width, 50);
  EXPECT_EQ(pd->dev.height, 70);
  EXPECT_EQ(pd->job, nullptr);
}

}  // namespace
