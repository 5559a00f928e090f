// Metrics of the installed Type 1 fonts: the widths stringwidth gives and
// the current point after each show variant equal the AFM widths shipped
// with the fonts, and charpath outlines have the AFM bounding boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "font_support.h"

namespace {

struct font_case {
  const char* name;  // as given to findfont
  const char* afm;   // the metrics shipped with the font
};

// The standard names and the fonts they resolve to, and fonts found by
// their own names.
const font_case cases[] = {
    {"Times-Roman", "qtmr.afm"},
    {"Times-Bold", "qtmb.afm"},
    {"Times-Italic", "qtmri.afm"},
    {"Times-BoldItalic", "qtmbi.afm"},
    {"Helvetica", "qhvr.afm"},
    {"Helvetica-Bold", "qhvb.afm"},
    {"Helvetica-Oblique", "qhvri.afm"},
    {"Helvetica-BoldOblique", "qhvbi.afm"},
    {"Helvetica-Narrow", "qhvcr.afm"},
    {"Helvetica-Narrow-Bold", "qhvcb.afm"},
    {"Helvetica-Narrow-Oblique", "qhvcri.afm"},
    {"Helvetica-Narrow-BoldOblique", "qhvcbi.afm"},
    {"Courier", "qcrr.afm"},
    {"Courier-Bold", "qcrb.afm"},
    {"Courier-Oblique", "qcrri.afm"},
    {"Courier-BoldOblique", "qcrbi.afm"},
    {"AvantGarde-Book", "qagr.afm"},
    {"AvantGarde-BookOblique", "qagri.afm"},
    {"AvantGarde-Demi", "qagb.afm"},
    {"AvantGarde-DemiOblique", "qagbi.afm"},
    {"Bookman-Light", "qbkr.afm"},
    {"Bookman-LightItalic", "qbkri.afm"},
    {"Bookman-Demi", "qbkb.afm"},
    {"Bookman-DemiItalic", "qbkbi.afm"},
    {"NewCenturySchlbk-Roman", "qcsr.afm"},
    {"NewCenturySchlbk-Italic", "qcsri.afm"},
    {"NewCenturySchlbk-Bold", "qcsb.afm"},
    {"NewCenturySchlbk-BoldItalic", "qcsbi.afm"},
    {"Palatino-Roman", "qplr.afm"},
    {"Palatino-Italic", "qplri.afm"},
    {"Palatino-Bold", "qplb.afm"},
    {"Palatino-BoldItalic", "qplbi.afm"},
    {"ZapfChancery-MediumItalic", "qzcmi.afm"},
    {"CharterBT-Roman", "c0648bt_.afm"},
    {"Courier10PitchBT-Roman", "c0419bt_.afm"},
    {"Utopia-Regular", "putr8a.afm"},
    {"Utopia-Italic", "putri8a.afm"},
    {"LMRoman10-Regular", "lmr10.afm"},
    {"LMSans10-Regular", "lmss10.afm"},
};

// name width lines for every encoded character of the font at 1000 units.
const char* widths_program = R"(
/F /%s findfont 1000 scalefont def F setfont
0 1 255 {
  F /Encoding get 1 index get dup /.notdef eq { pop pop } {
    =print ( ) print 1 string dup 0 4 -1 roll put stringwidth pop =
  } ifelse
} for
)";

std::string format(const char* fmt, const char* arg) {
  char buf[4096];
  snprintf(buf, sizeof buf, fmt, arg);
  return buf;
}

TEST(FontMetrics, StringwidthGivesTheAfmWidths) {
  for (const font_case& c : cases) {
    const std::string afm_path = installed_font_file(c.afm);
    ASSERT_FALSE(afm_path.empty()) << c.afm << " is not installed: run tools/setup-debian.sh";
    auto afm = read_afm(afm_path);
    std::istringstream out(kr_output(format(widths_program, c.name)));
    std::string name;
    double w;
    int compared = 0;
    while (out >> name >> w) {
      auto it = afm.find(name);
      if (it == afm.end()) continue;
      // = prints six significant digits.
      EXPECT_NEAR(w, it->second.wx, 0.002 + 5e-6 * std::fabs(it->second.wx)) << c.name << " " << name;
      compared++;
    }
    EXPECT_GT(compared, 20) << c.name;
  }
}

// The current point after each show variant, at 12 units: the sums of the
// AFM widths and the adjustments.
TEST(FontMetrics, ShowVariantsAdvanceByTheAfmWidths) {
  const char* program = R"(
/Times-Roman findfont 12 scalefont setfont
/s (Hello, World of type) def
/p { currentpoint exch =print ( ) print = } def
0 0 moveto s show p
0 0 moveto 1.5 0.25 s ashow p
0 0 moveto 2 0.5 32 s widthshow p
0 0 moveto 2 0.5 32 1.5 0.25 s awidthshow p
0 0 moveto { pop pop 0.75 0 rmoveto } s kshow p
s stringwidth exch =print ( ) print =
)";
  auto afm = read_afm(installed_font_file("qtmr.afm"));
  ASSERT_FALSE(afm.empty()) << "qtmr.afm is not installed: run tools/setup-debian.sh";
  const std::string s = "Hello, World of type";
  // StandardEncoding's names of these characters.
  auto glyph = [](char ch) -> std::string {
    if (ch == ' ') return "space";
    if (ch == ',') return "comma";
    return std::string(1, ch);
  };
  double sum = 0;
  int spaces = 0;
  for (char ch : s) {
    sum += afm.at(glyph(ch)).wx * 0.012;
    spaces += ch == ' ';
  }
  const double n = double(s.size());
  const double expect[][2] = {
      {sum, 0},
      {sum + 1.5 * n, 0.25 * n},
      {sum + 2 * spaces, 0.5 * spaces},
      {sum + 2 * spaces + 1.5 * n, 0.5 * spaces + 0.25 * n},
      {sum + 0.75 * (n - 1), 0},
      {sum, 0},
  };
  std::istringstream out(kr_output(program));
  const double tolerance = n / 4096.0 + 1e-4;  // a fixed-point unit per character
  for (const auto& e : expect) {
    double x = 1e9, y = 1e9;
    out >> x >> y;
    EXPECT_NEAR(x, e[0], tolerance);
    EXPECT_NEAR(y, e[1], tolerance);
  }
}

// charpath + flattenpath + pathbbox: the AFM bounding box of each glyph
// (to within the flatness: the flattened outline lies inside the curves).
TEST(FontMetrics, CharpathOutlinesHaveTheAfmBoxes) {
  const char* program = R"(
/F /%s findfont 1000 scalefont def F setfont 0.2 setflat
(AHOgkxQ&@) {
  1 string dup 0 4 -1 roll put
  newpath 0 0 moveto false charpath flattenpath pathbbox
  4 { =print ( ) print } repeat (\n) print
} forall
)";
  for (const char* f : {"Times-Roman", "Helvetica-Bold", "Palatino-Italic"}) {
    const char* afm_name = f[0] == 'T' ? "qtmr.afm" : f[0] == 'H' ? "qhvb.afm" : "qplri.afm";
    auto afm = read_afm(installed_font_file(afm_name));
    ASSERT_FALSE(afm.empty()) << afm_name << " is not installed: run tools/setup-debian.sh";
    std::istringstream out(kr_output(format(program, f)));
    const char* names[] = {"A", "H", "O", "g", "k", "x", "Q", "ampersand", "at"};
    for (const char* name : names) {
      double ury, urx, lly, llx;
      out >> ury >> urx >> lly >> llx;
      const afm_char& c = afm.at(name);
      EXPECT_NEAR(llx, c.bbox[0], 1.0) << f << " " << name;
      EXPECT_NEAR(lly, c.bbox[1], 1.0) << f << " " << name;
      EXPECT_NEAR(urx, c.bbox[2], 1.0) << f << " " << name;
      EXPECT_NEAR(ury, c.bbox[3], 1.0) << f << " " << name;
    }
  }
}

}  // namespace

namespace {

// StandardEncoding is the encoding of the Adobe fonts' AFM files.
TEST(FontMetrics, StandardEncodingIsAdobeStandardEncoding) {
  auto afm = read_afm(installed_font_file("pcrr8a.afm"));
  ASSERT_FALSE(afm.empty()) << "pcrr8a.afm is not installed: run tools/setup-debian.sh";
  std::map<int, std::string> by_code;
  for (const auto& [name, c] : afm)
    if (c.code >= 0) by_code[c.code] = name;
  std::istringstream out(kr_output("StandardEncoding { == } forall"));
  std::string name;
  int code = 0;
  for (; out >> name; code++) {
    auto it = by_code.find(code);
    EXPECT_EQ(name, "/" + (it == by_code.end() ? std::string(".notdef") : it->second)) << code;
  }
  EXPECT_EQ(code, 256);
}

}  // namespace
