// The BGI layer and the "bgi" device: detection on each adapter, the page
// that opening derives from the screen, BGIUSER's forms and failures, the
// colour table, and the drawing calls on the emulated screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "devices/bgi.h"
#include "devices/bgi_device.h"
#include "devices/vga_adapter.h"

namespace {

// Opens the "bgi" device on the kinds of emulated adapter and checks the page it derives, its
// colour mapping, its drawing and its failures. A test picks the adapter kind or sets BGIUSER
// first, because opening reads them to choose driver and mode; it then calls the device through
// its procs or the BGI layer directly and reads pixels or the BIOS mode back. The environment, the
// layer's state and the adapter outlive a test, so they are reset both before and after it.
class Bgi : public ::testing::Test {
 protected:
  bgi_device bgi_dev = bgi_device_template;
  // Points into bgi_dev, so it stays valid when a test assigns the template to bgi_dev again.
  device* dev = &bgi_dev.dev;
  void SetUp() override {
    unsetenv("BGIUSER");
    unsetenv("BGIPATH");
    bgi_reset();
    vga_set_kind(vga_screen(), vga_kind_vga);
  }
  void TearDown() override {
    // A test that closed the device itself is back in text mode and must not close it twice; one
    // that stopped early is still in graphics.
    if (vga_screen()->graphics) dev->procs->close(dev);
    unsetenv("BGIUSER");
    unsetenv("BGIPATH");
    bgi_reset();
    vga_set_kind(vga_screen(), vga_kind_vga);
  }
  void open_on(int kind) {
    vga_set_kind(vga_screen(), kind);
    ASSERT_EQ(dev->procs->open(dev), 0);
  }
};

TEST_F(Bgi, EachAdapterGivesItsPageSizeResolutionAndColours) {
  struct {
    int kind, width, height;
    // The vertical resolution is the height over 11 inches in each row: 480 / 11 = 43.636364, 348
    // / 11 = 31.636364.
    double xres, yres;
    bool color;
  } cases[] = {
      {vga_kind_vga, 640, 480, 43.636364, 43.636364, true},  {vga_kind_ega, 640, 350, 43.636364, 31.818182, true},
      {vga_kind_cga, 640, 200, 82.644628, 18.181818, false}, {vga_kind_ega64, 640, 200, 82.644628, 18.181818, true},
      {vga_kind_mcga, 640, 480, 43.636364, 43.636364, false}, {vga_kind_att400, 640, 400, 82.644628, 36.363636, false},
      {vga_kind_herc, 720, 348, 63.272727, 31.636364, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vga_kind_name(c.kind));
    // Opening writes size, resolution and colour fields into the device, so each round starts from
    // an untouched copy.
    bgi_dev = bgi_device_template;
    open_on(c.kind);
    EXPECT_EQ(dev->width, c.width);
    EXPECT_EQ(dev->height, c.height);
    EXPECT_NEAR(dev->x_resolution, c.xres, 1e-4);
    EXPECT_NEAR(dev->y_resolution, c.yres, 1e-4);
    EXPECT_EQ(dev->is_color != 0, c.color);
    // Colour adapters take components 0 to 2, the others just 0 and 1.
    EXPECT_EQ(dev->max_rgb_value, c.color ? 2 : 1);
    EXPECT_EQ(dev->depth, c.color ? 4 : 1);
    dev->procs->close(dev);
    EXPECT_EQ(vga_bios_get_mode(vga_screen()), vga_text_mode);
  }
}

TEST_F(Bgi, CgaTriesTheAttDriverFirst) {
  vga_set_kind(vga_screen(), vga_kind_att400);
  int driver, mode;
  bgi_detectgraph(&driver, &mode);
  EXPECT_EQ(driver, bgi_cga);
  EXPECT_EQ(mode, 4);
  ASSERT_EQ(dev->procs->open(dev), 0);
  // Detection alone answers the CGA driver, so this mode shows that opening does not simply take
  // over the detected result.
  EXPECT_EQ(vga_bios_get_mode(vga_screen()), 0x40);  // the AT&T 640 x 400 mode, not CGA's 200 lines
}

TEST_F(Bgi, UserDriversAreChosenByBgiuser) {
  struct {
    // The number before the dot is the mode and the rest names the driver: SVGA16 gives 640 x 480
    // for 12 but 800 x 600 for 102.
    const char* value;
    int width, height;
  } cases[] = {{"12.SVGA16", 640, 480}, {"102.SVGA16", 800, 600}, {"104.VESA16", 1024, 768}, {"10.SVGA16", 640, 350}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    bgi_reset();
    bgi_dev = bgi_device_template;
    setenv("BGIUSER", c.value, 1);
    ASSERT_EQ(dev->procs->open(dev), 0);
    EXPECT_EQ(dev->width, c.width);
    EXPECT_EQ(dev->height, c.height);
    EXPECT_TRUE(dev->is_color);
    EXPECT_NEAR(dev->y_resolution, c.height / 11.0, 1e-4);
    dev->procs->close(dev);
  }
}

using BgiDeath = Bgi;

TEST_F(BgiDeath, BadBgiuserFormsEndTheProgramWithTheFormMessage) {
  for (const char* value : {"12SVGA16", "", "x.SVGA16", "12.", "12.SVGA16SVGA16SVGA16SVGA16SVGA16SVGA16SV"}) {
    SCOPED_TRACE(value);
    setenv("BGIUSER", value, 1);
    // The open runs in a child process, so its exit(1) does not end the test program and this
    // process's device stays unopened.
    EXPECT_EXIT(dev->procs->open(dev), testing::ExitedWithCode(1), "BGIUSER not in form nn.dname.");
  }
}

TEST_F(BgiDeath, DriversThatCannotStartReportTheLayersMessage) {
  struct {
    // A null user or path leaves that variable unset; in the last row the device therefore has to
    // detect the hardware itself.
    const char* user;
    const char* path;
    int kind;
    // Matched as a regular expression, hence the escaped parentheses around the path, which is
    // built as BGIPATH, a slash, the name and .BGI.
    const char* message;
  } cases[] = {
      {"12.NOSUCH", "/opt/bgi", vga_kind_vga, "Error initializing BGI driver: Driver file not found \\(/opt/bgi/NOSUCH.BGI\\)"},
      {"13.SVGA16", nullptr, vga_kind_vga, "Error initializing BGI driver: The driver has no such graphics mode"},
      {"102.SVGA16", nullptr, vga_kind_ega, "Error initializing BGI driver: No graphics hardware found"},
      {nullptr, nullptr, vga_kind_none, "BGI: No graphics hardware detected!"},
  };
  for (const auto& c : cases) {
    if (c.user) setenv("BGIUSER", c.user, 1);
    if (c.path) setenv("BGIPATH", c.path, 1);
    vga_set_kind(vga_screen(), c.kind);
    EXPECT_EXIT(dev->procs->open(dev), testing::ExitedWithCode(1), c.message);
    // Without this a null entry in the next row would inherit the value of this one.
    unsetenv("BGIUSER");
    unsetenv("BGIPATH");
  }
}

TEST_F(Bgi, TheColourTableAndItsInverse) {
  open_on(vga_kind_vga);
  // In these cases blue, green and red add 1, 2 and 4 when they are not zero, and a component of 2
  // adds 8: (0, 1, 2) gives 8 + 2 + 1 = 11. The 27 triples share 16 indexes, so the inverse cannot
  // return each triple.
  auto c = [&](int r, int g, int b) { return dev->procs->rgb_to_color(dev, uint16_t(r), uint16_t(g), uint16_t(b)); };
  EXPECT_EQ(c(1, 1, 1), 7u);
  EXPECT_EQ(c(2, 2, 2), 15u);
  EXPECT_EQ(c(0, 0, 0), 0u);
  EXPECT_EQ(c(2, 0, 0), 12u);
  EXPECT_EQ(c(0, 1, 2), 11u);
  EXPECT_EQ(c(1, 2, 0), 14u);
  uint16_t rgb[3];
  dev->procs->color_to_rgb(dev, 7, rgb);
  // Packs the three components into one decimal number, so 111 means (1, 1, 1) and the 2 for
  // colour 9 means (0, 0, 2).
  EXPECT_EQ(rgb[0] * 100 + rgb[1] * 10 + rgb[2], 111);
  dev->procs->color_to_rgb(dev, 15, rgb);
  EXPECT_EQ(rgb[0] * 100 + rgb[1] * 10 + rgb[2], 222);
  dev->procs->color_to_rgb(dev, 9, rgb);
  EXPECT_EQ(rgb[0] * 100 + rgb[1] * 10 + rgb[2], 2);
  dev->procs->close(dev);
  open_on(vga_kind_cga);
  // With two colours even the weakest blue becomes 15, not a dim index.
  EXPECT_EQ(c(0, 0, 1), 15u);
  EXPECT_EQ(c(0, 0, 0), 0u);
}

TEST_F(Bgi, DrawingCallsPaintTheScreen) {
  open_on(vga_kind_vga);
  bgi_setfillstyle(bgi_solid_fill, 5);
  // Both corners belong to the bar: columns 3 to 10 and rows 20 to 22, unlike the trapezoid below,
  // whose right and bottom ends are exclusive.
  bgi_bar(10, 20, 3, 22);  // corners in any order
  for (int x = 2; x <= 11; x++) EXPECT_EQ(bgi_getpixel(x, 21), x >= 3 && x <= 10 ? 5 : 0) << x;
  EXPECT_EQ(bgi_getpixel(5, 23), 0);
  bgi_setcolor(9);
  bgi_line(100, 100, 110, 103);
  EXPECT_EQ(bgi_getpixel(100, 100), 9);
  EXPECT_EQ(bgi_getpixel(110, 103), 9);
  int on = 0;
  // The rows searched reach one past the line on either side, so a stray neighbouring pixel would
  // raise the count.
  for (int x = 100; x <= 110; x++)
    for (int y = 99; y <= 104; y++) on += bgi_getpixel(x, y) == 9;
  EXPECT_EQ(on, 11);  // one pixel per column of a shallow line
  bgi_putpixel(639, 479, 14);
  bgi_putpixel(640, 10, 14);  // clipped
  EXPECT_EQ(bgi_getpixel(639, 479), 14);
  // A trapezoid as the device gives it: top [200, 210) on row 50, bottom [195, 215) on row 59.
  ASSERT_EQ(dev->procs->fill_trapezoid(dev, 200, 50, 10, 195, 60, 20, 3), 0);
  EXPECT_EQ(bgi_getpixel(200, 50), 3);
  EXPECT_EQ(bgi_getpixel(209, 50), 3);
  EXPECT_EQ(bgi_getpixel(210, 50), 0);
  // At y = 59.5 the edges lie at 195.25 and 214.75, so the centres of pixels 195 and 214 are both
  // inside.
  EXPECT_EQ(bgi_getpixel(195, 59), 3);
  EXPECT_EQ(bgi_getpixel(214, 59), 3);
  EXPECT_EQ(bgi_getpixel(205, 60), 0);
  EXPECT_EQ(bgi_getpixel(205, 55), 3);
  EXPECT_EQ(bgi_getmaxx(), 639);
  EXPECT_EQ(bgi_getmaxy(), 479);
  EXPECT_EQ(bgi_getmaxcolor(), 15);
}

TEST_F(Bgi, CopyMonoDrawsTheChosenBits) {
  open_on(vga_kind_ega);
  const uint8_t bits[2] = {0xF0, 0x0F};
  // Starts at bit 2, so row 0 reads 1, 1, 0, 0 and row 1 reads 0, 0, 1, 1. Ones are drawn in 6 and
  // zeros leave the screen alone.
  ASSERT_EQ(dev->procs->copy_mono(dev, bits, 2, 1, 0, 0, 4, 2, no_color, 6), 0);
  ASSERT_EQ(dev->procs->copy_mono(dev, bits, 0, 1, 8, 0, 8, 2, 1, 2), 0);
  // The opposite choice: zeros are drawn in 4 and ones are skipped, so pixels 16 to 19 stay 0.
  ASSERT_EQ(dev->procs->copy_mono(dev, bits, 0, 1, 16, 0, 8, 1, 4, no_color), 0);
  const int want0[24] = {6, 6, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 4, 4, 4, 4};
  for (int x = 0; x < 24; x++) EXPECT_EQ(bgi_getpixel(x, 0), want0[x]) << x;
  EXPECT_EQ(bgi_getpixel(2, 1), 6);
  EXPECT_EQ(bgi_getpixel(12, 1), 2);
}

TEST_F(Bgi, ResultsAreClearedByReadingAndClosegraphRestoresTheMode) {
  // The driver is set once and used for all three attempts, while the mode is set anew before
  // each.
  int driver = bgi_vga, mode = 2;
  bgi_initgraph(&driver, &mode, "");
  EXPECT_EQ(bgi_graphresult(), grFileNotFound);  // the EGA/VGA driver was not registered
  // The first read returned the error and cleared it, so a caller that needs the code twice has to
  // keep it.
  EXPECT_EQ(bgi_graphresult(), grOk);
  ASSERT_GE(bgi_registerbgidriver(bgi_egavga_driver), 0);
  mode = 7;
  bgi_initgraph(&driver, &mode, "");
  EXPECT_EQ(bgi_graphresult(), grInvalidMode);
  mode = 1;
  bgi_initgraph(&driver, &mode, "");
  EXPECT_EQ(bgi_graphresult(), grOk);
  // Mode 1 of this driver is the 350-line BIOS mode, although the adapter could show 480.
  EXPECT_EQ(vga_bios_get_mode(vga_screen()), 0x10);
  bgi_closegraph();
  EXPECT_EQ(vga_bios_get_mode(vga_screen()), vga_text_mode);
  bgi_text_info info;
  bgi_gettextinfo(&info);
  EXPECT_EQ(info.currmode, vga_text_mode);
  EXPECT_EQ(info.screenwidth, 80);
}

}  // namespace
