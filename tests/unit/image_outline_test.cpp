// Image to outline conversion: the charstrings it writes, decoded by a small
// decoder of the commands it uses and filled back at the bitmap's scale,
// reproduce the bitmap pixel for pixel (squares, rings, checkerboards,
// staircases, a glyph, and seeded random bitmaps, under several output
// scales, one of them turning y downward); exact charstrings for the
// smallest cases; and the refusals.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/image_outline.h"
#include "graphics/matrix.h"
#include "paint_support.h"

namespace {

using namespace paint_test;

// A bitmap given as rows of '#' (inked) and '.', top row first.
struct bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  std::vector<std::string> rows;
};

bitmap make_bitmap(const std::vector<std::string>& rows) {
  bitmap b;
  b.rows = rows;
  b.height = int(rows.size());
  b.width = b.height ? int(rows[0].size()) : 0;
  const int raster = (b.width + 7) / 8;
  b.bytes.assign(size_t(raster) * b.height, 0);
  for (int y = 0; y < b.height; y++)
    for (int x = 0; x < b.width; x++)
      if (rows[y][x] == '#') b.bytes[y * raster + x / 8] |= uint8_t(0x80 >> (x % 8));
  return b;
}

// What a charstring says, in character units.
struct outline {
  double sbx = 0, sby = 0, wx = 0, wy = 0;
  bool sbw = false;
  int closepaths = 0, lines = 0, moves = 0;
  std::vector<std::vector<std::pair<double, double>>> subpaths;
  std::string error;  // empty when the charstring decoded cleanly
};

// Decodes the commands the converter writes: numbers, hsbw, sbw, the
// moves and lines, closepath (which does not move the current point) and
// endchar, which must come last.
outline decode(const std::vector<uint8_t>& cs) {
  outline o;
  std::vector<double> args;
  double x = 0, y = 0;
  bool ended = false;
  auto need = [&](size_t n, const char* op) {
    if (args.size() == n) return true;
    o.error = std::string(op) + " with " + std::to_string(args.size()) + " arguments";
    return false;
  };
  auto move = [&](double dx, double dy) {
    x += dx, y += dy;
    o.subpaths.push_back({{x, y}});
    o.moves++;
  };
  auto line = [&](double dx, double dy) {
    x += dx, y += dy;
    if (o.subpaths.empty()) o.error = "line before a move";
    else o.subpaths.back().push_back({x, y});
    o.lines++;
  };
  for (size_t i = 0; i < cs.size() && o.error.empty(); i++) {
    if (ended) {
      o.error = "bytes after endchar";
      break;
    }
    const int v = cs[i];
    if (v >= 32) {
      if (v <= 246) {
        args.push_back(v - 139);
      } else if (v <= 250) {
        args.push_back((v - 247) * 256 + cs.at(++i) + 108);
      } else if (v <= 254) {
        args.push_back(-(v - 251) * 256 - cs.at(++i) - 108);
      } else {
        uint32_t u = 0;
        for (int k = 0; k < 4; k++) u = u << 8 | cs.at(++i);
        args.push_back(int32_t(u));
      }
      continue;
    }
    switch (v) {
      case 4: if (need(1, "vmoveto")) move(0, args[0]); break;
      case 5: if (need(2, "rlineto")) line(args[0], args[1]); break;
      case 6: if (need(1, "hlineto")) line(args[0], 0); break;
      case 7: if (need(1, "vlineto")) line(0, args[0]); break;
      case 9: if (need(0, "closepath")) o.closepaths++; break;
      case 13:
        if (need(2, "hsbw")) o.sbx = args[0], o.wx = args[1], x = o.sbx, y = 0;
        break;
      case 12:
        if (cs.at(++i) != 7) o.error = "escape other than sbw";
        else if (need(4, "sbw")) o.sbw = true, o.sbx = args[0], o.sby = args[1], o.wx = args[2], o.wy = args[3],
                                 x = o.sbx, y = o.sby;
        break;
      case 14: if (need(0, "endchar")) ended = true; break;
      case 21: if (need(2, "rmoveto")) move(args[0], args[1]); break;
      case 22: if (need(1, "hmoveto")) move(args[0], 0); break;
      default: o.error = "unexpected command " + std::to_string(v);
    }
    args.clear();
  }
  if (o.error.empty() && !ended) o.error = "no endchar";
  if (o.error.empty() && o.closepaths != int(o.subpaths.size())) o.error = "a subpath without closepath";
  return o;
}

struct ImageOutline : PaintFixture {
  // Sets a CTM under which one bitmap pixel is `units` output units (y
  // downward when flip is set), converts, and returns the charstring.
  int convert(const bitmap& b, double units, bool flip, std::vector<uint8_t>* cs, double wx = 0, double wy = 0,
              double ox = 0, double oy = 0, size_t room = 4000) {
    matrix ctm = make_matrix(1 / (units * b.height), 0, 0, (flip ? -1 : 1) / (units * b.height), 0, 0);
    EXPECT_EQ(kr_setmatrix(st, &ctm), 0);
    cs->assign(room, 0);
    const int n = kr_bitmap_to_charstring(st, b.bytes.data(), uint32_t(b.bytes.size()), b.width, b.height, wx, wy,
                                          ox, oy, cs->data(), uint32_t(room));
    if (n >= 0) cs->resize(size_t(n));
    return n;
  }
  // Fills the outline back at the bitmap's scale on a fresh device and
  // returns its picture.
  std::string draw_back(const bitmap& b, const outline& o, double units, bool flip) {
    memory_device* md = mono(b.width, b.height);
    if (!md) return "";
    EXPECT_EQ(kr_initmatrix(st), 0);
    for (const auto& sub : o.subpaths) {
      for (size_t i = 0; i < sub.size(); i++) {
        const double px = sub[i].first / units, py = (flip ? -sub[i].second : sub[i].second) / units;
        (i ? kr_lineto : kr_moveto)(st, px, b.height - py);
      }
      kr_closepath(st);
    }
    EXPECT_EQ(kr_fill(st), 0);
    return picture(md);
  }
};

std::string joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const auto& r : rows) s += r + "\n";
  return s;
}

const std::vector<std::vector<std::string>> shapes = {
    {"#"},
    {".....", ".###.", ".###.", ".###.", "....."},                     // square
    {"#####", "#...#", "#...#", "#...#", "#####"},                     // ring
    {"######", "#....#", "#.##.#", "#.##.#", "#....#", "######"},      // ring around a block
    {"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#"},      // checkerboard
    {"#.....", "##....", "###...", "####..", "#####.", "######"},      // staircase up to the right
    {".....#", "....##", "...###", "..####", ".#####", "######"},      // staircase up to the left
    {"##....", ".##...", "..##..", "...##.", "....##"},                // diagonal band
    {"#...#", ".#.#.", "..#..", ".#.#.", "#...#"},                     // a cross of single pixels
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},   // R
    {".###.", "#...#", "....#", ".####", "#...#", "#..##", ".##.#"},   // a
    {"##..##", "##..##", "..##..", "..##..", "##..##", "##..##"},      // blocks meeting at corners
};

TEST_F(ImageOutline, ShapesReproduceAtEveryScale) {
  const struct {
    double units;
    bool flip;
  } scales[] = {{4, false}, {25, false}, {10, true}, {7.3, false}};
  for (const auto& rows : shapes) {
    const bitmap b = make_bitmap(rows);
    for (const auto& s : scales) {
      std::vector<uint8_t> cs;
      ASSERT_GT(convert(b, s.units, s.flip, &cs), 0);
      const outline o = decode(cs);
      ASSERT_EQ(o.error, "") << joined(rows);
      EXPECT_EQ(draw_back(b, o, s.units, s.flip), joined(rows)) << "at " << s.units << " units per pixel";
    }
  }
}

TEST_F(ImageOutline, RandomBitmapsReproduce) {
  std::mt19937 rng(20240613);
  for (int n = 0; n < 300; n++) {
    const int w = 1 + int(rng() % 13), h = 1 + int(rng() % 11);
    const unsigned density = 30 + rng() % 50;
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
    for (auto& r : rows)
      for (auto& c : r) c = rng() % 100 < density ? '#' : '.';
    const bitmap b = make_bitmap(rows);
    std::vector<uint8_t> cs;
    ASSERT_GT(convert(b, 4, false, &cs), 0);
    const outline o = decode(cs);
    ASSERT_EQ(o.error, "") << joined(rows);
    ASSERT_EQ(draw_back(b, o, 4, false), joined(rows)) << "bitmap " << n;
  }
}

TEST_F(ImageOutline, SinglePixelIsAnOctagon) {
  // One unit per quarter pixel: the numbers are the quarter units.
  std::vector<uint8_t> cs;
  ASSERT_GT(convert(make_bitmap({"#"}), 4, false, &cs, 1, 0), 0);
  // 0 4 hsbw, 3 hmoveto, then seven sides; closepath draws the eighth.
  const std::vector<uint8_t> expected = {139, 143, 13,  142, 22,  137, 6,   138, 140, 5, 141, 7, 140, 140,
                                         5,   141, 6,   140, 138, 5,   137, 7,   9,   14};
  EXPECT_EQ(cs, expected);
  const outline o = decode(cs);
  EXPECT_EQ(o.lines, 7);
  EXPECT_EQ(o.moves, 1);
  // With y turned downward the same octagon is mirrored exactly: negative
  // coordinates round to the nearest unit too (-1 stays -1).
  ASSERT_GT(convert(make_bitmap({"#"}), 4, true, &cs, 1, 0), 0);
  const std::vector<uint8_t> mirrored = {139, 143, 13,  142, 22,  137, 6,   138, 138, 5, 137, 7, 140, 138,
                                         5,   141, 6,   140, 140, 5,   141, 7,   9,   14};
  EXPECT_EQ(cs, mirrored);
}

TEST_F(ImageOutline, StraightEdgesAreHorizontalAndVerticalLines) {
  std::vector<uint8_t> cs;
  ASSERT_GT(convert(make_bitmap({"###", "###"}), 25, false, &cs), 0);
  const outline o = decode(cs);
  ASSERT_EQ(o.error, "");
  // Four sides and four corner cuts; the last cut is closepath's.
  EXPECT_EQ(o.lines, 7);
  int axis = 0;
  for (size_t i = 0; i < cs.size(); i++) axis += cs[i] == 6 || cs[i] == 7;
  EXPECT_GE(axis, 3);
}

TEST_F(ImageOutline, Header) {
  std::vector<uint8_t> cs;
  // Nothing inked: the header and endchar only.
  ASSERT_GT(convert(make_bitmap({"...", "..."}), 4, false, &cs, 3, 0), 0);
  outline o = decode(cs);
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.subpaths.empty());
  EXPECT_FALSE(o.sbw);
  EXPECT_EQ(o.wx, 12);
  // The side bearing is the leftmost ink relative to the origin.
  ASSERT_GT(convert(make_bitmap({"..#", ".##"}), 4, false, &cs, 3, 0, 2, 0), 0);
  o = decode(cs);
  EXPECT_EQ(o.sbx, -4);
  EXPECT_FALSE(o.sbw);
  // A vertical advance makes it sbw.
  ASSERT_GT(convert(make_bitmap({"#"}), 4, false, &cs, 1, 2), 0);
  o = decode(cs);
  EXPECT_EQ(o.error, "");
  EXPECT_TRUE(o.sbw);
  EXPECT_EQ(o.wx, 4);
  EXPECT_EQ(o.wy, 8);
  // The origin raised by one pixel: the outline lies one pixel lower.
  ASSERT_GT(convert(make_bitmap({"#"}), 4, false, &cs, 1, 0, 0, 1), 0);
  o = decode(cs);
  ASSERT_EQ(o.subpaths.size(), 1u);
  EXPECT_EQ(o.subpaths[0][0], (std::pair<double, double>{3, -4}));
}

TEST_F(ImageOutline, Refusals) {
  const bitmap b = make_bitmap({"##", "##"});
  std::vector<uint8_t> cs(100);
  auto call = [&](const uint8_t* bits, uint32_t length, int w, int h, uint32_t room) {
    return kr_bitmap_to_charstring(st, bits, length, w, h, 1, 0, 0, 0, cs.data(), room);
  };
  const int n = call(b.bytes.data(), 2, 2, 2, 100);
  ASSERT_GT(n, 10);
  EXPECT_EQ(call(b.bytes.data(), 2, 2, 2, 5), e_limitcheck);  // no room for hsbw
  EXPECT_EQ(call(b.bytes.data(), 2, 2, 2, 12), e_limitcheck);  // none for the lines
  EXPECT_EQ(call(b.bytes.data(), 2, 2, 2, uint32_t(n - 1)), e_limitcheck);  // none for endchar
  EXPECT_EQ(call(b.bytes.data(), 2, -1, 2, 100), e_rangecheck);
  EXPECT_EQ(call(b.bytes.data(), 2, 2, -1, 100), e_rangecheck);
  EXPECT_EQ(call(b.bytes.data(), 1, 2, 2, 100), e_rangecheck);  // rows beyond the data
  EXPECT_EQ(call(b.bytes.data(), 2, 2, 0, 100), e_undefinedresult);
  std::vector<uint8_t> big(65536);
  EXPECT_EQ(call(big.data(), 65536, 253, 255, 100), e_limitcheck);  // 255 x 257 cells
  EXPECT_GT(call(big.data(), 65536, 253, 254, 100), 0);             // 255 x 256 cells fit
  matrix singular = make_matrix(0, 0, 0, 0, 0, 0);
  ASSERT_EQ(kr_setmatrix(st, &singular), 0);
  EXPECT_EQ(call(b.bytes.data(), 2, 2, 2, 100), e_undefinedresult);
}

}  // namespace
