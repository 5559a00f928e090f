// Type 42 fonts made from the installed TrueType fonts (DejaVu): the test
// turns each .ttf into a Type 42 font program, its bytes in sfnts strings
// that end with a pad byte or not, cut wherever the length falls (so the
// tables run across them), CharStrings from the font's own glyph names.
// kr's widths must be the 'hmtx' advances (read from the file here, not
// through FreeType); its glyphs must agree with FreeType's unhinted
// rendering of the same outlines apart from boundary pixels, from the cache
// and without it; and a page of them must equal a golden image bit for bit
// (KR_UPDATE_GOLDEN=1 writes it anew; review it before committing).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>
#include <vector>

#include "font_support.h"

namespace {

const char* const dejavu_dir = "/usr/share/fonts/truetype/dejavu/";

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

unsigned be16(const std::vector<unsigned char>& d, size_t at) {
  return at + 2 <= d.size() ? unsigned(d[at]) << 8 | d[at + 1] : 0;
}
size_t be32(const std::vector<unsigned char>& d, size_t at) { return size_t(be16(d, at)) << 16 | be16(d, at + 2); }

// The offset of a table of the font file, 0 when there is none.
size_t table(const std::vector<unsigned char>& d, const char* tag) {
  const unsigned n = be16(d, 4);
  for (unsigned i = 0; i < n; i++) {
    const size_t rec = 12 + 16 * size_t(i);
    if (d.size() >= rec + 16 && std::equal(tag, tag + 4, d.begin() + long(rec))) return be32(d, rec + 8);
  }
  return 0;
}

// The advance of glyph g in font units, and the units per em, from 'hmtx',
// 'hhea' and 'head'.
unsigned hmtx_advance(const std::vector<unsigned char>& d, unsigned g) {
  const unsigned metrics = be16(d, table(d, "hhea") + 34);
  const size_t hmtx = table(d, "hmtx");
  return be16(d, hmtx + 4 * size_t(g < metrics ? g : metrics - 1));
}
unsigned units_per_em(const std::vector<unsigned char>& d) { return be16(d, table(d, "head") + 18); }

struct t42_font {
  std::string program;  // the file that defines it
  std::vector<std::string> names;
  std::vector<unsigned> glyphs;  // their indices
};

// Writes a program defining the TrueType font at path as the Type 42 font
// `name`, with the glyphs `names` (and .notdef) in CharStrings and codes 1,
// 2, ... for them in its Encoding; strings hold `chunk` bytes of data and a
// pad byte when `pad` is set.
t42_font make_type42(FT_Library lib, const std::string& path, const char* name, const std::vector<std::string>& names,
                     size_t chunk, bool pad) {
  t42_font font;
  FT_Face face;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return font;
  const std::vector<unsigned char> data = read_file(path);
  std::ostringstream ps;
  ps << "12 dict begin /FontName /" << name << " def /FontType 42 def /PaintType 0 def\n"
     << "/FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 0 0] def\n"
     << "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for\n"
     << "/CharStrings " << names.size() + 1 << " dict def CharStrings /.notdef 0 put\n";
  for (const std::string& n : names) {
    const FT_UInt g = FT_Get_Name_Index(face, const_cast<char*>(n.c_str()));
    if (!g) continue;
    font.names.push_back(n);
    font.glyphs.push_back(g);
    ps << "CharStrings /" << n << " " << g << " put Encoding " << font.names.size() << " /" << n << " put\n";
  }
  ps << "/sfnts [\n";
  static const char digits[] = "0123456789ABCDEF";
  for (size_t at = 0; at < data.size(); at += chunk) {
    ps << '<';
    for (size_t i = at; i < at + chunk && i < data.size(); i++) {
      ps << digits[data[i] >> 4] << digits[data[i] & 15];
      if ((i - at) % 48 == 47) ps << '\n';
    }
    ps << (pad ? "A5>\n" : ">\n");
  }
  ps << "] def currentdict end /" << name << " exch definefont pop\n";
  FT_Done_Face(face);
  font.program = scratch_dir() + "/" + name + ".ps";
  std::ofstream(font.program) << ps.str();
  return font;
}

class Type42 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif.ttf"})
      ASSERT_TRUE(std::ifstream(std::string(dejavu_dir) + f).good())
          << dejavu_dir << f << " is not installed: run tools/setup-debian.sh";
  }
  void TearDown() override { FT_Done_FreeType(lib); }
  FT_Library lib{};
};

const std::vector<std::string> glyph_names = {
    "A", "B", "O", "Q", "R", "W", "a", "e", "g", "k", "m", "r", "s", "w", "zero", "eight",
    "ampersand", "eacute", "germandbls", "Aring", "oe", "fi", "quotedblleft", "period", "space"};

TEST_F(Type42, WidthsAreTheHmtxAdvances) {
  for (auto [file, chunk, pad] : {std::tuple{"DejaVuSans.ttf", size_t(9998), true},
                                  std::tuple{"DejaVuSerif.ttf", size_t(65534), false}}) {
    const std::string path = std::string(dejavu_dir) + file;
    t42_font f = make_type42(lib, path, "W42", glyph_names, chunk, pad);
    ASSERT_GT(f.names.size(), 20u) << file;
    std::ostringstream ps;
    ps << "(" << f.program << ") run /W42 findfont 1000 scalefont setfont\n"
       << "1 1 " << f.names.size() << " { 1 string dup 0 4 -1 roll put stringwidth exch = = } for\n";
    std::istringstream out(kr_output(ps.str()));
    const std::vector<unsigned char> data = read_file(path);
    const double upem = units_per_em(data);
    for (size_t i = 0; i < f.names.size(); i++) {
      double wx = 1e9, wy = 1e9;
      out >> wx >> wy;
      const double expect = hmtx_advance(data, f.glyphs[i]) * 1000.0 / upem;
      // = prints six significant digits.
      EXPECT_NEAR(wx, expect, 0.002 + 5e-6 * expect) << file << " " << f.names[i];
      EXPECT_EQ(wy, 0) << file << " " << f.names[i];
    }
  }
}

constexpr int page = 240;

struct render_case {
  double ppem, angle, skew;
};

const render_case render_cases[] = {{9, 0, 0}, {14, 0, 0}, {27, 0, 0}, {60, 0, 0}, {150, 0, 0},
                                    {33, 30, 0}, {48, 0, 0.3}, {21, 90, 0}, {70, -135, 0}};

bool boundary(const bitmap& b, int x, int y) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++)
      if (b.at(x + dx, y + dy) != b.at(x, y)) return true;
  return false;
}

// FreeType's unhinted monochrome bitmap of glyph g with its origin at
// (ox, oy) of a page, y downward; m maps an em to pixels.
bitmap freetype_page(FT_Face face, FT_UInt g, const double m[4], int ox, int oy) {
  bitmap b;
  b.width = b.height = page;
  b.ink.assign(size_t(page) * page, 0);
  FT_Set_Char_Size(face, 64, 64, 72, 72);
  FT_Matrix fm{FT_Fixed(std::lround(m[0] * 65536)), FT_Fixed(std::lround(m[2] * 65536)),
               FT_Fixed(std::lround(m[1] * 65536)), FT_Fixed(std::lround(m[3] * 65536))};
  FT_Set_Transform(face, &fm, nullptr);
  if (FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
    return b;
  const FT_Bitmap& bm = face->glyph->bitmap;
  for (unsigned r = 0; r < bm.rows; r++)
    for (unsigned i = 0; i < bm.width; i++) {
      const int x = ox + face->glyph->bitmap_left + int(i), y = oy - face->glyph->bitmap_top + int(r);
      if (x >= 0 && y >= 0 && x < page && y < page && (bm.buffer[r * bm.pitch + (i >> 3)] >> (7 - (i & 7)) & 1))
        b.ink[size_t(y) * page + x] = 1;
    }
  return b;
}

TEST_F(Type42, GlyphsAgreeWithFreeTypeApartFromBoundaryPixels) {
  const std::string path = std::string(dejavu_dir) + "DejaVuSans.ttf";
  t42_font f = make_type42(lib, path, "R42", glyph_names, 30000, true);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  const int ox = page / 2, oy = page / 2;
  const std::string dir = scratch_dir();
  for (const render_case& c : render_cases) {
    const double a = c.angle * M_PI / 180, co = std::cos(a), si = std::sin(a);
    const double m[4] = {c.ppem * co, c.ppem * si, c.ppem * (c.skew * co - si), c.ppem * (c.skew * si + co)};
    // Each glyph twice (the second time from the cache when it takes the
    // glyph), then once with the cache limit at 0.
    std::ostringstream ps;
    ps << "(" << f.program << ") run /white 1 setgray currentgscolor def /black 0 setgray currentgscolor def\n"
       << "/dev [1 0 0 -1 0 " << page << "] " << page << " " << page << " [white black] makeimagedevice def\n"
       << "dev setdevice /R42 findfont [" << m[0] << " " << m[1] << " " << m[2] << " " << m[3]
       << " 0 0] makefont setfont\n"
       << "/out { (w) file dup dev writeppmfile closefile } def\n";
    for (size_t i = 0; i < f.names.size(); i++)
      for (int pass = 0; pass < 3; pass++)
        ps << (pass == 2 ? "0" : "60000") << " setcachelimit erasepage " << ox << " " << page - oy << " moveto /"
           << f.names[i] << " glyphshow (" << dir << "/t" << i << "_" << pass << ".pbm) out\n";
    EXPECT_EQ(kr_output(ps.str()), "") << c.ppem;
    for (size_t i = 0; i < f.names.size(); i++) {
      const bitmap ft = freetype_page(face, f.glyphs[i], m, ox, oy);
      long ink = 0;
      for (unsigned char v : ft.ink) ink += v;
      for (int pass = 0; pass < 3; pass++) {
        bitmap kr;
        ASSERT_TRUE(read_pbm(dir + "/t" + std::to_string(i) + "_" + std::to_string(pass) + ".pbm", &kr));
        long interior = 0, differ = 0;
        for (int y = 0; y < page; y++)
          for (int x = 0; x < page; x++) {
            if (kr.at(x, y) == ft.at(x, y)) continue;
            differ++;
            if (!boundary(ft, x, y) && !boundary(kr, x, y)) interior++;
          }
        if (f.names[i] != "space") {
          EXPECT_GT(ink, 0) << f.names[i];
        }
        EXPECT_LE(interior, 2 + ink / 200) << c.ppem << " ppem, " << c.angle << " degrees " << f.names[i] << " pass "
                                           << pass << ": " << differ << " pixels differ, " << interior
                                           << " inside, of " << ink;
      }
    }
  }
  FT_Done_Face(face);
}

TEST_F(Type42, PageEqualsTheGoldenImage) {
  const std::vector<std::string> names = {"R", "a", "g", "ampersand", "Q", "eacute", "k", "r", "T", "y",
                                          "p", "e", "four", "two"};
  t42_font sans = make_type42(lib, std::string(dejavu_dir) + "DejaVuSans.ttf", "GSans", names, 9998, true);
  t42_font serif = make_type42(lib, std::string(dejavu_dir) + "DejaVuSerif.ttf", "GSerif", names, 65534, false);
  const std::string dump = scratch_dir() + "/type42_golden.pbm";
  std::ostringstream ps;
  ps << "(" << sans.program << ") run (" << serif.program << ") run\n"
     << "/white 1 setgray currentgscolor def /black 0 setgray currentgscolor def\n"
     << "/dev [1 0 0 -1 0 96] 256 96 [white black] makeimagedevice def dev setdevice erasepage\n"
     << "/g { { glyphshow } forall } def\n"
     << "/GSans findfont 11 scalefont setfont 4 82 moveto [/R /a /g /ampersand /R /a /g] g\n"
     << "/GSans findfont 23 scalefont setfont 4 56 moveto [/R /a /g /ampersand] g\n"
     << "/GSans findfont 47 scalefont setfont 130 50 moveto [/Q /eacute] g\n"
     << "gsave 90 12 translate 30 rotate /GSans findfont 17 scalefont setfont 0 0 moveto [/k /r] g grestore\n"
     << "/GSerif findfont 15 scalefont setfont 4 8 moveto [/T /y /p /e /four /two] g\n"
     << "/GSerif findfont [20 0 7 20 0 0] makefont setfont 206 24 moveto [/g /Q] g\n"
     << "(" << dump << ") (w) file dup dev writeppmfile closefile\n";
  EXPECT_EQ(kr_output(ps.str()), "");
  const std::string golden = std::string(KR_SOURCE_DIR) + "/tests/golden/type42_dejavu.pbm";
  if (getenv("KR_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << std::ifstream(dump, std::ios::binary).rdbuf();
    return;
  }
  bitmap made, expected;
  ASSERT_TRUE(read_pbm(dump, &made));
  ASSERT_TRUE(read_pbm(golden, &expected)) << golden;
  ASSERT_EQ(made.width, expected.width);
  ASSERT_EQ(made.height, expected.height);
  long differ = 0;
  for (size_t i = 0; i < made.ink.size(); i++) differ += made.ink[i] != expected.ink[i];
  EXPECT_EQ(differ, 0) << "pixels differ from " << golden;
}

}  // namespace
