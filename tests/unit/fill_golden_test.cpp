// Golden images: small pictures rendered by the library into memory
// devices, dumped as P4/P5/P6 files and compared pixel for pixel with the
// files in tests/golden/.  Rendering is fixed-point and deterministic, so
// any difference is a change of behaviour: the test names the file and
// counts the pixels that differ.
//
// When a change is meant to alter an image, regenerate the files
// deliberately and review them before committing:
//     KR_UPDATE_GOLDEN=1 ./build/tests/kr_unit_tests --gtest_filter='FillGolden*'
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "devices/ppm_dump.h"
#include "paint_support.h"

namespace {

using namespace paint_test;

// Goes through a temporary file because the dump routine writes to a stream; closing the file also
// removes it.
std::string dump_of(device* d) {
  FILE* f = tmpfile();
  EXPECT_EQ(kr_writeppmfile(d, f), 0);
  std::string s;
  rewind(f);
  // ch is an int so that a pixel byte of 0xFF is not taken for EOF.
  for (int ch; (ch = fgetc(f)) != EOF;) s += char(ch);
  fclose(f);
  return s;
}

// Pixels that differ between two dumps of the same header.
long differing_pixels(const std::string& a, const std::string& b, int depth, bool mapped_color, int width) {
  long n = 0;
  // The headers are compared as text by the caller; here the bodies.
  auto body = [](const std::string& s) {
    // Skip the header lines: magic, comment, size, and maximum for P5/P6.
    size_t pos = 0;
    // The digit after the P selects the format; P4 has no maximum line, so its header is one line
    // shorter.
    int lines = s[1] == '4' ? 3 : 4;
    // Counts newlines from the start, because the binary body may itself contain newline bytes.
    for (int i = 0; i < lines; i++) pos = s.find('\n', pos) + 1;
    return s.substr(pos);
  };
  const std::string x = body(a), y = body(b);
  // -1 is no pixel count, but it is not 0 either, so the caller's comparison still fails.
  if (x.size() != y.size()) return -1;
  if (depth == 1) {
    const int line = (width + 7) / 8;
    for (size_t i = 0; i < x.size(); i++) {
      uint8_t d = uint8_t(x[i] ^ y[i]);
      // Rows are padded to whole bytes, and padding bits are not pixels. For width 10 the last
      // byte is masked with 0xC0, which keeps its top two bits; a width of 64 needs no mask.
      if (int(i % line) == line - 1 && width % 8) d &= uint8_t(0xFF << (8 - width % 8));
      n += __builtin_popcount(d);
    }
    return n;
  }
  const size_t px = depth == 8 && !mapped_color ? 1 : 3;
  // Compares whole pixels, so a colour pixel that differs in all three bytes counts once.
  for (size_t i = 0; i < x.size(); i += px) n += x.compare(i, px, y, i, px) != 0;
  return n;
}

struct FillGolden : PaintFixture {
  void check(memory_device* md, const std::string& name) {
    const std::string path = std::string(KR_SOURCE_DIR) + "/tests/golden/" + name;
    const std::string got = dump_of(&md->dev);
    // In update mode the new dump replaces the file and nothing is compared, so the check passes
    // whatever was drawn.
    if (const char* u = getenv("KR_UPDATE_GOLDEN"); u && *u == '1') {
      std::ofstream(path, std::ios::binary) << got;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    // A failed assertion here leaves only this helper; the calling test carries on with its next
    // picture.
    ASSERT_TRUE(in.good()) << name << " is missing; create it with KR_UPDATE_GOLDEN=1";
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string want = ss.str();
    // Takes the text before the third newline: magic, comment and size. These must agree first,
    // since the body comparison relies on both dumps having the same format and width.
    const std::string head_got = got.substr(0, got.find('\n', got.find('\n', got.find('\n') + 1) + 1));
    const std::string head_want = want.substr(0, want.find('\n', want.find('\n', want.find('\n') + 1) + 1));
    ASSERT_EQ(head_got, head_want) << name << ": the header differs";
    const long diff = differing_pixels(got, want, md->dev.depth, md->dev.is_color != 0, md->dev.width);
    EXPECT_EQ(diff, 0) << name << ": " << diff << " pixels differ from the golden image";
  }
  // Joins every second point of the circle: for 7 points the order is 0, 2, 4, 6, 1, 3, 5, which
  // crosses itself. points must be odd; with 6 the order would be 0, 2, 4, 0, 2, 4, a triangle
  // drawn twice.
  void star(double cx, double cy, double r, int points, double turn) {
    for (int i = 0; i < points; i++) {
      double a = turn + 2 * M_PI * (2 * i % points) / points;
      (i ? kr_lineto : kr_moveto)(st, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    kr_closepath(st);
  }
  // Vertices alternate between radius r0 (even i) and r1 (odd i), spaced half a point apart: 6
  // points give 12 vertices, 30 degrees from each other.
  void spiky(double cx, double cy, double r0, double r1, int points, double turn) {
    for (int i = 0; i < 2 * points; i++) {
      double a = turn + M_PI * i / points, r = i % 2 ? r1 : r0;
      (i ? kr_lineto : kr_moveto)(st, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    kr_closepath(st);
  }
};

// The outline winds twice round the centre, so the nonzero rule paints the middle and the even-odd
// rule leaves it empty.
TEST_F(FillGolden, SelfIntersectingStarUnderBothRules) {
  memory_device* md = mono(64, 64);
  star(32.2, 31.8, 30, 7, 0.2);
  ASSERT_EQ(kr_fill(st), 0);
  check(md, "fill_star_nonzero.pbm");
  // The page is cleared and the star built again, so the second picture shows the even-odd fill
  // alone.
  ASSERT_EQ(kr_erasepage(st), 0);
  star(32.2, 31.8, 30, 7, 0.2);
  ASSERT_EQ(kr_eofill(st), 0);
  check(md, "fill_star_evenodd.pbm");
}

TEST_F(FillGolden, FillClippedByTwoNonConvexLayers) {
  memory_device* md = mono(64, 64);
  spiky(30.1, 31.2, 31, 12, 6, 0.1);
  ASSERT_EQ(kr_clip(st), 0);
  // Empties the path so that the next clipping shape stands alone instead of joining this one.
  kr_newpath(st);
  star(33.2, 32.4, 29, 5, 0.3);
  ASSERT_EQ(kr_eoclip(st), 0);
  kr_newpath(st);
  // Makes sure both shapes are held as separate layers; otherwise the picture wouldn't test a fill
  // through two of them.
  ASSERT_EQ(st->clip_path->layer_count, 2);
  kr_arc(st, 32, 32, 26, 0, 360);
  ASSERT_EQ(kr_fill(st), 0);
  check(md, "fill_clip_two_layers.pbm");
}

TEST_F(FillGolden, StrokesWithJoinsCapsAndThinLines) {
  memory_device* md = mono(64, 64);
  kr_setlinewidth(st, 5);
  kr_setlinejoin(st, 1);
  kr_setlinecap(st, 1);
  kr_moveto(st, 6, 8), kr_lineto(st, 30, 20), kr_lineto(st, 10, 30);
  ASSERT_EQ(kr_stroke(st), 0);
  kr_setlinejoin(st, 0);
  kr_setlinecap(st, 2);
  kr_moveto(st, 40, 6), kr_lineto(st, 58, 28), kr_lineto(st, 40, 28);
  ASSERT_EQ(kr_stroke(st), 0);
  kr_setlinewidth(st, 0);
  // All six lines go into one path and are stroked together. Their slopes run from slightly
  // falling (40 to 38) through level (48 to 48) to slightly rising (60 to 63).
  for (int i = 0; i < 6; i++) kr_moveto(st, 4, 40 + 4 * i), kr_lineto(st, 60, 38 + 5 * i);
  ASSERT_EQ(kr_stroke(st), 0);
  // Set last, because the dash pattern stays in the graphics state and would break up the earlier
  // strokes. One period is 9 units and the circle about 75.4 long, so the pattern doesn't close
  // evenly.
  const float dash[2] = {6, 3};
  kr_setdash(st, dash, 2, 0);
  kr_setlinewidth(st, 2);
  kr_arc(st, 32, 48, 12, 0, 360);
  ASSERT_EQ(kr_stroke(st), 0);
  check(md, "stroke_joins_caps_thin.pbm");
}

TEST_F(FillGolden, HalftonedGreyLevelsWithTheDefaultScreen) {
  memory_device* md = mono(64, 64);
  // Eight bands, each 8 wide, fill the 64 columns with greys from 0 (black) to 1 (white).
  for (int i = 0; i < 8; i++) {
    kr_setgray(st, i / 7.0);
    rect(8 * i, 0, 8 * i + 8, 40);
    ASSERT_EQ(kr_fill(st), 0);
  }
  // A finer screen at an angle, and a phase.
  double (*spot)(double, double) = [](double x, double y) { return (std::cos(M_PI * x) + std::cos(M_PI * y)) / 2; };
  ASSERT_EQ(kr_setscreen(st, 72 / 6.5, 30, spot), 0);
  kr_sethalftonephase(st, 2, 1);
  for (int i = 0; i < 4; i++) {
    kr_setgray(st, 0.2 + 0.2 * i);
    // The 0.3 offset reaches no pixel centre: the first band runs from 0.3 to 16.3 and paints
    // columns 0 to 15, so neighbouring bands meet without overlap.
    rect(16 * i + 0.3, 40.2, 16 * i + 16.3, 64);
    ASSERT_EQ(kr_fill(st), 0);
  }
  check(md, "halftone_grey_levels.pbm");
}

TEST_F(FillGolden, GreysOnAnEightBitGreyDevice) {
  std::vector<float> grey(3 * 256);
  // Equal red, green and blue in each of the 256 entries make the palette a pure grey ramp.
  for (int i = 0; i < 256; i++) grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = i / 255.0f;
  memory_device* md = make_image_device(64, 64, 256, grey.data(), make_matrix(1, 0, 0, -1, 0, 64));
  ASSERT_EQ(kr_setdevice(st, &md->dev), 0);
  // Each star is lighter, smaller and turned further than the one before, from radius 31 down to
  // 3.5, so the later ones paint over the middle of the earlier ones.
  for (int i = 0; i < 12; i++) {
    kr_setgray(st, i / 11.0);
    star(32, 32, 31 - 2.5 * i, 5, 0.1 * i);
    ASSERT_EQ(kr_eofill(st), 0);
  }
  check(md, "fill_greys_8bit.pgm");
}

TEST_F(FillGolden, OverlappingColoursOnATrueColourDevice) {
  // No palette is passed, as the pixels hold the colour itself. The matrix turns y over, so y 0 is
  // at the bottom edge, 64 rows down.
  memory_device* md = make_image_device(64, 64, -24, nullptr, make_matrix(1, 0, 0, -1, 0, 64));
  ASSERT_EQ(kr_setdevice(st, &md->dev), 0);
  kr_setrgbcolor(st, 1, 0, 0);
  rect(4, 4, 40, 40);
  ASSERT_EQ(kr_fill(st), 0);
  // Hue 0.4 lies in the green sector: the colour comes to about red 0.18, green 0.9, blue 0.47.
  kr_sethsbcolor(st, 0.4, 0.8, 0.9);
  kr_arc(st, 40, 38, 20, 0, 360);
  ASSERT_EQ(kr_fill(st), 0);
  kr_setrgbcolor(st, 0.1, 0.2, 0.9);
  kr_setlinewidth(st, 3);
  kr_moveto(st, 2, 60), kr_lineto(st, 62, 2);
  ASSERT_EQ(kr_stroke(st), 0);
  check(md, "fill_colours_24bit.ppm");
}

}  // namespace
