// The printer devices through the kr binary: page files read back by a real
// PNG decoder, page-number patterns, the output routes, bad input, and
// scratch files that never stay behind.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <thread>

#include "kr_run.h"

namespace {

using namespace kr_run;

// An absolute path, since kr resolves relative names in the scratch folder: page.png is read back
// below through f.path.
const std::string shapes = std::string(KR_SOURCE_DIR) + "/examples/shapes.ps";

// A decoded PNG: size, pixels in `format`, and its pHYs chunk (pixels per
// metre, 0 when absent).
struct png {
  // Stays false when either libpng step fails; the size and the densities are then still zero.
  bool ok = false;
  int width = 0, height = 0;
  std::string pixels;
  unsigned ppm_x = 0, ppm_y = 0;
};

// Two independent passes over the same bytes: libpng checks and unpacks the image, then a walk
// over the chunks picks out pHYs, which libpng's simplified interface does not hand back.
png decode_png(const std::string& data, uint32_t format) {
  png out;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) return out;
  // Must stand between the two libpng calls: the first fills in the file's own format, and
  // PNG_IMAGE_SIZE and the second go by what is set here. Asking for grey turns one-bit pixels
  // into bytes of 0 or 255.
  img.format = format;
  out.pixels.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means rows packed without padding, so the pixels can be compared with a
  // portable bitmap's as one string.
  if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) return out;
  out.ok = true;
  out.width = int(img.width), out.height = int(img.height);
  // pHYs: the chunk walk needs no decoder.
  for (size_t p = 8; p + 12 <= data.size();) {
    // The casts to uint8_t stop a byte above 127 from being sign-extended and spoiling the higher
    // bits. Bytes 00 00 0F 61 give 15 * 256 + 97 = 3937.
    auto be32 = [&](size_t at) {
      return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
             uint32_t(uint8_t(data[at + 2])) << 8 | uint8_t(data[at + 3]);
    };
    // The length counts the chunk's data alone, not its length, type and checksum fields.
    const uint32_t n = be32(p);
    if (data.compare(p + 4, 4, "pHYs") == 0) out.ppm_x = be32(p + 8), out.ppm_y = be32(p + 12);
    // Steps over 4 bytes each of length, type and checksum plus the data. IHDR at offset 8 has 13
    // data bytes, so the next chunk starts at 8 + 12 + 13 = 33.
    p += 12 + n;
  }
  return out;
}

// Draws the same PostScript through a PNG device and its portable-bitmap partner, so the two
// writers check each other and no reference image has to be stored.
TEST(PageFiles, PngPagesAreTheirPortableBitmapPages) {
  struct row {
    const char* png;
    const char* pnm;
    uint32_t format;
  };
  const row rows[] = {
      {"png", "ppm", PNG_FORMAT_RGB},
      {"pnggray", "pgm", PNG_FORMAT_GRAY},
      {"pngmono", "pbm", PNG_FORMAT_GRAY},
  };
  folder f;
  for (const row& r : rows) {
    result a = run(f, {"-q", std::string("-sDEVICE=") + r.png, "-r100", "-sOutputFile=page.png", "--", shapes});
    result b = run(f, {"-q", std::string("-sDEVICE=") + r.pnm, "-r100", "-sOutputFile=page.pnm", "--", shapes});
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    png p = decode_png(read_file(f.path("page.png")), r.format);
    std::vector<pnm> q = read_pnm(read_file(f.path("page.pnm")));
    ASSERT_TRUE(p.ok) << r.png;
    ASSERT_EQ(q.size(), 1u);
    // Letter paper is 612 x 792 points: 612 / 72 * 100 = 850 and 792 / 72 * 100 = 1100.
    EXPECT_EQ(p.width, 850);
    EXPECT_EQ(p.height, 1100);
    EXPECT_EQ(q[0].width, 850);
    EXPECT_EQ(q[0].height, 1100);
    // 100 / 0.0254 = 3937.007..., stored as a whole number.
    EXPECT_EQ(p.ppm_x, 3937u) << "100 dpi in pixels per metre";
    EXPECT_EQ(p.ppm_y, 3937u);
    std::string expected = q[0].pixels;
    if (q[0].kind == 4) {  // bits, 1 black, to grey bytes
      expected.clear();
      // Packed rows are padded to whole bytes: 850 pixels take 107 bytes, or 856 bits, and the
      // last 6 bits must not be read as pixels.
      const int lb = (q[0].width + 7) / 8;
      for (int y = 0; y < q[0].height; y++)
        for (int x = 0; x < q[0].width; x++)
          expected += char((q[0].pixels[size_t(y) * lb + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255);
    }
    // Compared inside EXPECT_TRUE so that a mismatch prints the two device names instead of
    // megabytes of pixels.
    EXPECT_TRUE(p.pixels == expected) << r.png << " differs from " << r.pnm;
  }
}

TEST(PageFiles, PagesOfOneFileAndPagesOfAPattern) {
  folder f;
  // Page i shows a black bar 10 i wide and 10 high in the bottom left corner. The width stays on
  // the stack: dup uses it for the bottom edge, and neg turns it into the way back along the top.
  const std::string three = f.file("three.ps",
                                   "1 1 3 { 10 mul 0 setgray newpath 0 0 moveto dup 0 rlineto 0 10 rlineto "
                                   "neg 0 rlineto closepath fill showpage } for\n");
  // One portable-bitmap file: three images in a row.
  result r = run(f, {"-q", "-sDEVICE=pgm", "-g40x20", "-sOutputFile=all.pgm", "--", three});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<pnm> all = read_pnm(read_file(f.path("all.pgm")));
  ASSERT_EQ(all.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(all[i].width, 40);
    // The last row holds 10 (i + 1) black pixels.
    const std::string last = all[i].pixels.substr(size_t(40) * 19, 40);
    // In a pgm 0 is black, so for i = 1 the row is 20 bytes of 0, then 20 of 255. Row 19 is the
    // bottom one, because the file runs from the top down while PostScript measures from the
    // bottom.
    EXPECT_EQ(last, std::string(size_t(10) * (i + 1), '\0') + std::string(size_t(40 - 10 * (i + 1)), '\xff'));
  }
  // A pattern: a file per page, numbered from 1.
  r = run(f, {"-q", "-sDEVICE=pbm", "-g40x20", "-sOutputFile=p%03d.pbm", "--", three});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* name : {"p001.pbm", "p002.pbm", "p003.pbm"}) EXPECT_EQ(read_pnm(read_file(f.path(name))).size(), 1u) << name;
  EXPECT_TRUE(read_file(f.path("p004.pbm")).empty());
  // PNG pages after the first go to numbered files of their own, said so.
  r = run(f, {"-q", "-sDEVICE=pngmono", "-g40x20", "-sOutputFile=out.png", "--", three});
  ASSERT_EQ(r.code, 0) << r.err;
  // The notice must reach the standard error even under -q.
  EXPECT_NE(r.err.find("page 2 goes to out-2.png"), std::string::npos) << r.err;
  for (const char* name : {"out.png", "out-2.png", "out-3.png"})
    EXPECT_TRUE(decode_png(read_file(f.path(name)), PNG_FORMAT_GRAY).ok) << name;
}

TEST(PageFiles, StandardOutputAndPipes) {
  folder f;
  const std::string page =
      f.file("page.ps", "0 setgray 0 0 moveto 8 0 rlineto 0 8 rlineto -8 0 rlineto closepath fill showpage\n");
  // The page shares the standard output with whatever the program prints, so a stray message there
  // would upset read_pnm.
  result r = run(f, {"-q", "-sDEVICE=pbm", "-g16x8", "-sOutputFile=-", "--", page});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<pnm> out = read_pnm(r.out);
  ASSERT_EQ(out.size(), 1u);
  std::string rows;
  // The length 2 is needed: without it the string would end at the zero byte and hold one byte per
  // row instead of two.
  for (int y = 0; y < 8; y++) rows += std::string("\xff\x00", 2);  // the left 8 pixels black
  EXPECT_EQ(out[0].pixels, rows);
  // What follows the bar is run as a shell command in the scratch folder. kr has to wait for it to
  // finish, or the read below could find piped.pbm incomplete.
  r = run(f, {"-q", "-sDEVICE=pbm", "-g16x8", "-sOutputFile=|cat > piped.pbm", "--", page});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_pnm(read_file(f.path("piped.pbm"))).at(0).pixels, out[0].pixels);
}

TEST(PageFiles, AntiAliasingAveragesAndKeepsFlatColours) {
  folder f;
  // A black square on pixel boundaries and a black triangle.
  const std::string page = f.file("page.ps",
                                  "0 setgray 0 0 moveto 20 0 rlineto 0 20 rlineto -20 0 rlineto closepath fill\n"
                                  "30 0 moveto 70 0 lineto 30 40 lineto closepath fill showpage\n");
  result plain = run(f, {"-q", "-sDEVICE=pgm", "-g80x40", "-sOutputFile=plain.pgm", "--", page});
  result aa = run(f, {"-q", "-sDEVICE=pgm", "-g80x40", "-A4", "-sOutputFile=aa.pgm", "--", page});
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_EQ(aa.code, 0) << aa.err;
  pnm a = read_pnm(read_file(f.path("plain.pgm"))).at(0), b = read_pnm(read_file(f.path("aa.pgm"))).at(0);
  // The larger drawing is an inner matter: the file keeps the size asked for with -g.
  EXPECT_EQ(b.width, 80);
  EXPECT_EQ(b.height, 40);
  int between = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 80; x++) {
      const uint8_t p = uint8_t(a.pixels[size_t(y) * 80 + x]), q = uint8_t(b.pixels[size_t(y) * 80 + x]);
      // Column 25 lies in the white gap between the square, which ends at 20, and the triangle,
      // which starts at 30. Averaging samples of one colour must give that colour back exactly.
      if (x < 25) {
        EXPECT_EQ(p, q) << "the square is the same at " << x << "," << y;
      }
      between += q != 0 && q != 255;
    }
  // The sloping side crosses 40 rows and half covers about one pixel in each, so some 40 shaded
  // pixels are expected; 30 leaves room for rounding.
  EXPECT_GT(between, 30) << "the triangle's edge is shaded";
}

TEST(PageFiles, BandsOfTheBinaryGiveTheFileOfTheWholePage) {
  folder f;
  result a = run(f, {"-q", "-sDEVICE=ppm", "-r150", "-sOutputFile=whole.ppm", "--", shapes});
  // The page needs 1275 * 3 * 1650 = 6,311,250 bytes, far beyond the 100000 allowed here, so it
  // has to be drawn in bands.
  result b = run(f, {"-q", "-sDEVICE=ppm", "-r150", "-dMAXBITMAP=100000", "-sOutputFile=bands.ppm", "--", shapes});
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  const std::string whole = read_file(f.path("whole.ppm"));
  EXPECT_EQ(whole.size(), size_t(1275) * 1650 * 3 + 29);
  EXPECT_TRUE(whole == read_file(f.path("bands.ppm")));
}

// No PostScript file is passed: the switches alone must end the run with code 1. Messages are
// matched as substrings, so some rows give just the beginning.
TEST(PageFiles, BadSwitchesEndKrWithAMessage) {
  struct row {
    std::vector<std::string> args;
    const char* message;  // on the standard output
  };
  // The sizes follow from letter paper: 8.5 * 5000 = 42500 and 11 * 5000 = 55000. With -r1200 the
  // page is 10200 x 13200, which fits; the factor 4 makes it 40800 x 52800, so the message names
  // -A4.
  const row rows[] = {
      {{"-r0"}, "-r must be followed by <res> or <xres>x<yres>, got -r0"},
      {{"-r300x"}, "-r must be followed by <res> or <xres>x<yres>, got -r300x"},
      {{"-rabc"}, "-r must be followed by <res> or <xres>x<yres>, got -rabc"},
      {{"-r5000"}, "-r5000: the page would be 42500 x 55000 pixels; a device holds at most 32767 x 32767"},
      {{"-r1200", "-A4"}, "-A4: the page would be 40800 x 52800 pixels"},
      {{"-A3"}, "-A must be followed by 2 or 4, got -A3"},
      {{"-sPAPERSIZE=b0"}, "Unknown paper size b0; kr knows a3 a4 a5 a6 b5 letter legal 11x17 ledger"},
      {{"-sOutputFile="}, "-sOutputFile= must name a file, - or |command"},
      {{"-sOutputFile=p%s.png"}, "-sOutputFile=p%s.png may hold one page number (%d, %03d ...)"},
      {{"-sOutputFile=p%d%d.png"}, "-sOutputFile=p%d%d.png may hold one page number"},
      {{"-dMAXBITMAP=lots"}, "-dMAXBITMAP= must be followed by a number of bytes, got lots"},
  };
  folder f;
  for (const row& r : rows) {
    result res = run(f, r.args);
    EXPECT_EQ(res.code, 1) << r.args[0];
    EXPECT_NE(res.out.find(r.message), std::string::npos) << r.args[0] << ": " << res.out;
  }
}

// Failures are told apart by when they occur. A plain name is opened with the device, so the run
// ends with code 1; a pattern's file is opened page by page, so the failure becomes a PostScript
// error inside showpage, reported under copypage.
TEST(PageFiles, OutputThatCannotBeWrittenIsAnErrorNotAPage) {
  folder f;
  const std::string page = f.file("page.ps", "0 setgray 0 0 moveto 100 0 rlineto 0 100 rlineto closepath fill showpage\n");
  // A file that cannot be made: the device cannot be used.
  result r = run(f, {"-q", "-sDEVICE=png", "-sOutputFile=/nonexistent/dir/x.png", "--", page});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("kr: cannot open the output file /nonexistent/dir/x.png: No such file or directory"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Device png cannot be used: ioerror"), std::string::npos) << r.err;
  // A page file of a pattern that cannot be made: showpage fails.
  r = run(f, {"-q", "-sDEVICE=pbm", "-sOutputFile=/nonexistent/p%d.pbm", "--", page});
  EXPECT_NE(r.out.find("%%[ Error: ioerror; OffendingCommand: copypage ]%%"), std::string::npos) << r.out;
  // A full disk.
  for (const char* device : {"pbm", "png", "epson"}) {
    // On Linux /dev/full opens normally and fails on writing, so this reaches the write path and
    // not the open path.
    r = run(f, {"-q", std::string("-sDEVICE=") + device, "-sOutputFile=/dev/full", "--", page});
    EXPECT_NE(r.out.find("%%[ Error: ioerror; OffendingCommand: copypage ]%%"), std::string::npos) << device << r.out;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << device << r.err;
  }
  // A pipe whose command ends at once, and one that fails at the end.
  r = run(f, {"-q", "-sDEVICE=pbm", "-r300", "-sOutputFile=|exit 0", "--", page});
  EXPECT_NE(r.out.find("%%[ Error: ioerror; OffendingCommand: copypage ]%%"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("kr: the output command failed: exit 0: Broken pipe"), std::string::npos) << r.err;
  // cat takes the whole page, so showpage succeeds and the standard output stays empty. The
  // failure shows up in the exit status once the pipe is closed.
  r = run(f, {"-q", "-sDEVICE=pbm", "-sOutputFile=|cat >/dev/null; exit 3", "--", page});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("kr: the output command cat >/dev/null; exit 3 failed (exit status 3)"), std::string::npos)
      << r.err;
  // Nothing was left in the scratch folder but the program.
  EXPECT_EQ(f.entries().size(), 1u);
}

TEST(PageFiles, TheDeviceSizeFollowsResolutionPaperAndGeometry) {
  folder f;
  // Each == prints the top of the stack, so the height comes first, then the width, then the
  // matrix.
  const std::string show = f.file("show.ps", "currentdevice matrix deviceparams == == == pop\n");
  struct row {
    std::vector<std::string> args;
    const char* out;
  };
  // The scale is resolution / 72, as in 300 / 72 = 4.16667. The y scale is negative and the last
  // entry equals the height because device rows count down from the top. -g fixes the pixels
  // whatever the resolution and paper.
  const row rows[] = {
      {{"-sDEVICE=png"}, "792\n612\n[1.0 0.0 0.0 -1.0 0.0 792.0]\n"},
      {{"-sDEVICE=png", "-r300", "-sPAPERSIZE=a4"}, "3508\n2480\n[4.16667 0.0 0.0 -4.16667 0.0 3508.0]\n"},
      {{"-sDEVICE=pgm", "-r200x100", "-sPAPERSIZE=legal"}, "1400\n1700\n[2.77778 0.0 0.0 -1.38889 0.0 1400.0]\n"},
      {{"-sDEVICE=pbm", "-r300", "-g100x50"}, "50\n100\n[4.16667 0.0 0.0 -4.16667 0.0 50.0]\n"},
      // Anti-aliased: drawn four times larger while open.
      {{"-sDEVICE=pnggray", "-A4", "-g100x50"}, "200\n400\n[4.0 0.0 0.0 -4.0 0.0 200.0]\n"},
      {{"-sDEVICE=epson"}, "1980\n1530\n[2.5 0.0 0.0 -2.5 0.0 1980.0]\n"},
      {{"-sDEVICE=epson", "-r120x72", "-sPAPERSIZE=a4"}, "842\n992\n[1.66667 0.0 0.0 -1.0 0.0 842.0]\n"},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = r.args;
    args.insert(args.begin(), "-q");
    args.push_back("-sOutputFile=/dev/null");
    args.push_back("--");
    args.push_back(show);
    result res = run(f, args);
    EXPECT_EQ(res.code, 0) << res.err;
    // An exact match, which relies on -q to keep kr's own text off the standard output.
    EXPECT_EQ(res.out, r.out) << r.args.back();
  }
  // The Epson printer refuses what its head cannot print.
  result res = run(f, {"-q", "-sDEVICE=epson", "-r300", "--", show});
  EXPECT_EQ(res.code, 1);
  EXPECT_NE(res.err.find("The epson device prints at 60, 120 or 180 dots per inch across and 72 or 180 down, not "
                         "300x300"),
            std::string::npos) << res.err;
}

TEST(PageFiles, PagesLargerThanADeviceCanDrawAreRefusedClearly) {
  folder f;
  const std::string page = f.file("page.ps", "showpage\n");
  struct row {
    std::vector<std::string> args;
    const char* message;  // on the standard error
  };
  // The first row fails while the device is made, the others when it is put to use, as the wording
  // shows. 10000 * 4 = 40000 exceeds 32767, the largest value of the 16-bit coordinates that
  // device procedures take.
  const row rows[] = {
      {{"-sDEVICE=pbm", "-g40000x10"}, "Device pbm cannot be made 40000 x 10: rangecheck"},
      {{"-sDEVICE=ppm", "-g30000x100"}, "kr: a page 30000 pixels wide at 24 bits is wider than kr can draw\n"
                                        "Device ppm cannot be used: limitcheck"},
      {{"-sDEVICE=pgm", "-A4", "-g10000x100"},
       "kr: a page of 10000 x 100 pixels anti-aliased 4 times is larger than kr can draw (32767 pixels)\n"
       "Device pgm cannot be used: rangecheck"},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = r.args;
    args.insert(args.begin(), "-q");
    args.insert(args.end(), {"-sOutputFile=out", "--", page});
    result res = run(f, args);
    EXPECT_EQ(res.code, 1) << r.args.back();
    EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
  }
  // The largest one-bit page is drawn in bands within the budget.
  result res = run(f, {"-q", "-sDEVICE=pbm", "-g32767x32767", "-sOutputFile=big.pbm", "--", page});
  EXPECT_EQ(res.code, 0) << res.err;
  std::vector<pnm> big = read_pnm(read_file(f.path("big.pbm")));
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].width, 32767);
  // In a pbm a zero bit is white, so no byte other than zero may occur.
  EXPECT_EQ(big[0].pixels.find_first_not_of('\0'), std::string::npos) << "a blank page";
}

// Scratch files: the Epson page is recorded in a command list whose file
// lives in TMPDIR while the device is open.
struct ending {
  const char* label;
  std::vector<std::string> args;  // after the device switches
  // Fed to kr on its standard input; "a normal end" gets its showpage this way, since page.ps only
  // draws.
  std::string input;
  int code;
};

TEST(ScratchFiles, NeverStayBehind) {
  folder f;
  const std::string page = f.file("page.ps", "0 setgray 72 72 moveto 300 300 lineto 72 300 lineto closepath fill\n");
  const std::string error = f.file("error.ps", "72 72 moveto 1 0 div\n");
  const std::string quit = f.file("quit.ps", "72 72 moveto 100 100 lineto stroke quit\n");
  // An error that the usual handler reports still ends with code 0. The last case removes the
  // typecheck handler and then multiplies a number by a string, so nothing takes the error and the
  // code is 2.
  const ending endings[] = {
      {"a normal end", {page}, "showpage\n", 0},
      {"an error", {page, error}, "", 0},
      {"quit inside a page", {quit}, "", 0},
      {"a fatal exit", {page, "-M0"}, "", 1},
      {"an error that no handler takes", {page, "-"}, "errordict /typecheck undef 1 (a) mul\n", 2},
  };
  for (const ending& e : endings) {
    // Kept apart from f, which holds the PostScript programs, so that this folder must end up
    // completely empty.
    folder tmp;
    std::vector<std::string> args = {"-q", "-sDEVICE=epson", "-sOutputFile=/dev/null"};
    args.insert(args.end(), e.args.begin(), e.args.end());
    result r = run(f, args, e.input, tmp.dir);
    EXPECT_EQ(r.code, e.code) << e.label << ": " << r.err;
    EXPECT_TRUE(tmp.entries().empty()) << e.label << ": " << tmp.entries().size() << " files left";
  }
}

TEST(ScratchFiles, AFolderThatCannotTakeThemIsSaidClearly) {
  folder f;
  const std::string page = f.file("page.ps", "showpage\n");
  // The epson device needs its command list as soon as it opens, so the run ends here before any
  // page.
  result r = run(f, {"-q", "-sDEVICE=epson", "--", page}, "", "/nonexistent/tmp");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("could not open the scratch file /nonexistent/tmp/_temp_"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Device epson cannot be used: unknownerror"), std::string::npos) << r.err;
  // A page's own scratch file (no output given) likewise: showpage fails.
  r = run(f, {"-q", "-sDEVICE=pbm", "--", page}, "", "/nonexistent/tmp");
  EXPECT_NE(r.err.find("could not open the scratch file /nonexistent/tmp/_temp_"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("%%[ Error: unknownerror; OffendingCommand: copypage ]%%"), std::string::npos) << r.out;
}

TEST(ScratchFiles, GoOnSignals) {
  folder f;
  // The flush matters because output to a file is buffered and the test waits for this word. The
  // endless loop then keeps the page open until the signal comes.
  const std::string busy = f.file("busy.ps", "0 setgray 72 72 moveto 300 300 lineto 72 300 lineto closepath fill\n"
                                             "(drawn) = flush { } loop\n");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    folder tmp;
    FILE* in = tmpfile();
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    // start gives back the process id at once, which the test needs to signal kr while it is
    // running.
    const pid_t pid = start({"-q", "-sDEVICE=epson", "-sOutputFile=/dev/null", busy}, in, out, err, f.dir, tmp.dir);
    // Wait (up to half a minute on a slow machine) until the page is drawn
    // and the scratch file is there.
    for (int i = 0; i < 3000 && slurp(out).find("drawn") == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Seeing the file before the signal gives the later check for an empty folder its meaning.
    EXPECT_EQ(tmp.entries().size(), 1u) << "the command list's scratch file";
    kill(pid, sig);
    int status = 0;
    // The folder may be checked only after this wait, when kr has really ended; it also reaps the
    // child.
    waitpid(pid, &status, 0);
    // An ordinary exit is not enough, whatever its code: the parent must see that the signal ended
    // kr.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_TRUE(tmp.entries().empty()) << "signal " << sig << ": " << tmp.entries().size() << " files left";
    fclose(in);
    fclose(out);
    fclose(err);
  }
}

// SIGTERM, and SIGINT without a terminal, in the middle of the long work
// of a page: the sweep of a huge fill, and the playback of a 600 dpi page
// in bands of 20000 bytes (seconds each).  kr ends at once, by the signal,
// and leaves nothing in its TMPDIR: neither the command list nor the
// page's own scratch file when no output file is named.
TEST(ScratchFiles, GoOnSignalsInTheMiddleOfLongWork) {
  folder f;
  // One path of 65000 random edges, the same in every run because of the fixed seed. The word is
  // printed before fill, so it marks the start of the long work.
  const std::string fill = f.file("fill.ps",
                                  "1 srand newpath 300 300 moveto 65000 { rand 612 mod rand 792 mod lineto } repeat\n"
                                  "(working) = flush fill showpage\n");
  // 3001 overlapping boxes in random greys make a long command list, which showpage has to play
  // back again for the bands.
  const std::string bands = f.file("bands.ps",
                                   "1 srand /box { newpath moveto 300 0 rlineto 0 200 rlineto -300 0 rlineto closepath fill } def\n"
                                   "0 1 3000 { pop rand 100 mod 100 div setgray rand 612 mod rand 792 mod box } for\n"
                                   "(working) = flush showpage\n");
  struct row {
    const char* label;
    std::string file;
    bool output_named;
  };
  const row rows[] = {{"a long fill", fill, true}, {"band playback", bands, true},
                      {"band playback into a scratch page", bands, false}};
  for (const row& r : rows)
    for (int sig : {SIGTERM, SIGINT}) {
      folder tmp;
      FILE* in = tmpfile();
      FILE* out = tmpfile();
      FILE* err = tmpfile();
      // At 600 dpi a row of 5100 pixels takes 638 bytes, so 20000 bytes hold at most 31 of the
      // 6600 rows, which means over 200 bands.
      std::vector<std::string> args{"-q", "-sDEVICE=pbm", "-r600", "-dMAXBITMAP=20000"};
      if (r.output_named) args.push_back("-sOutputFile=/dev/null");
      args.push_back(r.file);
      const pid_t pid = start(args, in, out, err, f.dir, tmp.dir);
      for (int i = 0; i < 3000 && slurp(out).find("working") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // "working" appears just before the long operator starts; this pause lets kr get well into
      // it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(tmp.entries().empty()) << r.label << ": the command list's scratch file";
      const auto sent = std::chrono::steady_clock::now();
      kill(pid, sig);
      int status = 0;
      waitpid(pid, &status, 0);
      // The work itself takes seconds, so the limit shows that kr does not finish it before
      // obeying the signal.
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3)) << r.label;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << r.label << ", signal " << sig;
      EXPECT_TRUE(tmp.entries().empty()) << r.label << ", signal " << sig << ": " << tmp.entries().size()
                                         << " files left";
      fclose(in);
      fclose(out);
      fclose(err);
    }
}

}  // namespace
