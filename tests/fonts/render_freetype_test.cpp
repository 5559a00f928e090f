// Rendering of Type 1 glyphs against an independent rasterizer: kr's
// bitmaps of installed fonts at sizes from 8 to 200 pixels per em and under
// rotation, skew and mirroring, compared with FreeType's unhinted monochrome
// rendering of the same glyphs.  Apart from boundary pixels (those with a
// neighbour of the other colour in either image) the ink must agree; kr
// draws flexes as straight lines and ignores hints, so a few interior
// pixels may differ, never more than a small share of the ink.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "font_support.h"

namespace {

struct render_case {
  const char* file;      // font file
  const char* findname;  // the name kr finds it by
  double ppem;
  double angle;  // degrees
  double skew;   // x += skew * y
  bool mirror;
};

const render_case cases[] = {
    {"qtmr.pfb", "TeXGyreTermes-Regular", 8, 0, 0, false},
    {"qtmr.pfb", "TeXGyreTermes-Regular", 13, 0, 0, false},
    {"qtmr.pfb", "TeXGyreTermes-Regular", 24, 0, 0, false},
    {"qtmr.pfb", "TeXGyreTermes-Regular", 60, 0, 0, false},
    {"qtmr.pfb", "TeXGyreTermes-Regular", 200, 0, 0, false},
    {"qhvb.pfb", "TeXGyreHeros-Bold", 17, 0, 0, false},
    {"qhvb.pfb", "TeXGyreHeros-Bold", 90, 30, 0, false},
    {"qplri.pfb", "TeXGyrePagella-Italic", 40, 0, 0.3, false},
    {"qcrr.pfb", "TeXGyreCursor-Regular", 33, 90, 0, false},
    {"lmr10.pfb", "LMRoman10-Regular", 50, 0, 0, true},
    {"lmr10.pfb", "LMRoman10-Regular", 120, -45, 0, false},
    {"c0648bt_.pfb", "CharterBT-Roman", 36, 0, 0, false},
    {"putr8a.pfb", "Utopia-Regular", 72, 180, 0, false},
};

const char* const glyphs[] = {"A", "g", "Q", "e", "W", "ampersand", "s", "eight"};

constexpr int page = 320;

// The 2 x 2 matrix of a case: ppem, then the skew, the mirror and the
// rotation.
void case_matrix(const render_case& c, double m[4]) {
  const double a = c.angle * M_PI / 180, co = std::cos(a), si = std::sin(a);
  // x' = m0 x + m2 y, y' = m1 x + m3 y (PostScript's [a b c d]).
  double sx = c.mirror ? -c.ppem : c.ppem, sy = c.ppem;
  double b0 = sx, b1 = 0, b2 = c.skew * sy, b3 = sy;  // skew then mirror
  m[0] = b0 * co - b1 * si;
  m[1] = b0 * si + b1 * co;
  m[2] = b2 * co - b3 * si;
  m[3] = b2 * si + b3 * co;
}

// FreeType's bitmap of a glyph placed with its origin at device (ox, oy)
// on a page of page x page pixels, y downward.
bitmap freetype_page(FT_Face face, const char* glyph, const double m[4], int ox, int oy) {
  bitmap b;
  b.width = b.height = page;
  b.ink.assign(size_t(page) * page, 0);
  FT_UInt index = FT_Get_Name_Index(face, const_cast<char*>(glyph));
  if (!index) return b;
  // The font matrix is 1/1000: one em is 1000 units; FreeType scales to
  // 64ths at 1 pixel per em, then the transform gives the size.
  FT_Set_Char_Size(face, 64, 64, 72, 72);
  FT_Matrix fm;
  fm.xx = FT_Fixed(std::lround(m[0] * 65536));
  fm.xy = FT_Fixed(std::lround(m[2] * 65536));
  fm.yx = FT_Fixed(std::lround(m[1] * 65536));
  fm.yy = FT_Fixed(std::lround(m[3] * 65536));
  FT_Set_Transform(face, &fm, nullptr);
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return b;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return b;
  const FT_Bitmap& bm = face->glyph->bitmap;
  for (unsigned r = 0; r < bm.rows; r++)
    for (unsigned i = 0; i < bm.width; i++) {
      int x = ox + face->glyph->bitmap_left + int(i), y = oy - face->glyph->bitmap_top + int(r);
      if (x >= 0 && y >= 0 && x < page && y < page && (bm.buffer[r * bm.pitch + (i >> 3)] >> (7 - (i & 7)) & 1))
        b.ink[y * page + x] = 1;
    }
  return b;
}

bool boundary(const bitmap& b, int x, int y) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++)
      if (b.at(x + dx, y + dy) != b.at(x, y)) return true;
  return false;
}

TEST(RenderFreeType, GlyphInkAgreesApartFromBoundaryPixels) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  const int ox = page / 2, oy = page / 2;
  for (const render_case& c : cases) {
    const std::string path = installed_font_file(c.file);
    ASSERT_FALSE(path.empty()) << c.file << " is not installed: run tools/setup-debian.sh";
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0) << path;
    double m[4];
    case_matrix(c, m);
    // kr: the page's user space is its pixel grid with y upward; one page
    // per glyph, each drawn twice (the second time from the cache when the
    // cache takes it: both must agree with FreeType).
    std::ostringstream ps;
    ps << "/white 1 setgray currentgscolor def /black 0 setgray currentgscolor def\n"
       << "/dev [1 0 0 -1 0 " << page << "] " << page << " " << page << " [white black] makeimagedevice def\n"
       << "dev setdevice 60000 setcachelimit\n"
       << "/base /" << c.findname << " findfont [" << m[0] << " " << m[1] << " " << m[2] << " " << m[3]
       << " 0 0] makefont def\n"
       // A copy of the font whose code 65 is the glyph: shown twice, the
       // second time from the cache when the cache takes it.
       << "/glyphfont { /G exch def base dup maxlength 1 add dict exch { 1 index /FID ne "
          "{ 2 index 3 1 roll put } { pop pop } ifelse } forall dup /Encoding [ 256 { /.notdef } repeat ] "
          "dup 65 G put put dup /UniqueID undef /GX exch definefont setfont } def\n"
       << "/out { (w) file dup dev writeppmfile closefile } def\n";
    const std::string dir = scratch_dir();
    int n = 0;
    for (const char* g : glyphs) {
      ps << "/" << g << " glyphfont\n";
      for (int pass = 0; pass < 2; pass++)
        ps << "erasepage " << ox << " " << page - oy << " moveto (A) show (" << dir << "/g" << n << "_" << pass
           << ".pbm) out\n";
      n++;
    }
    std::string program = ps.str();
    std::string out = kr_output(program);
    EXPECT_EQ(out, "") << c.file;
    n = 0;
    for (const char* g : glyphs) {
      bitmap ft = freetype_page(face, g, m, ox, oy);
      long ink = 0;
      for (unsigned char v : ft.ink) ink += v;
      for (int pass = 0; pass < 2; pass++) {
        bitmap kr;
        ASSERT_TRUE(read_pbm(dir + "/g" + std::to_string(n) + "_" + std::to_string(pass) + ".pbm", &kr))
            << c.file << " " << g;
        long interior = 0, differ = 0, kr_only = 0;
        for (int y = 0; y < page; y++)
          for (int x = 0; x < page; x++) {
            if (kr.at(x, y) == ft.at(x, y)) continue;
            differ++;
            kr_only += kr.at(x, y);
            if (!boundary(ft, x, y) && !boundary(kr, x, y)) interior++;
          }
        EXPECT_GT(ink, 0) << c.file << " " << g;
        EXPECT_LE(interior, 2 + ink / 200) << c.file << " " << c.ppem << " ppem " << g << " pass " << pass
                                           << ": " << differ << " pixels differ (" << kr_only << " kr's), " << interior
                                           << " inside, of " << ink;
      }
      n++;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

}  // namespace
