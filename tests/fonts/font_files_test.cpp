// Font files: a PFB and the PFA made from it load to the same font; PFB
// files cut short or corrupted anywhere give an error at worst, and kr goes
// on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "font_support.h"

namespace {

// A file that does not open gives an empty vector, just as an empty file does, so both tests check
// the path before they read it.
std::vector<unsigned char> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The stream closes as it goes out of scope, so the bytes are on disk before kr is started on the
// file.
void write(const std::string& path, const std::vector<unsigned char>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The PFA form of a PFB: text segments as they are, binary ones in hex.
std::vector<unsigned char> pfb_to_pfa(const std::vector<unsigned char>& pfb) {
  std::vector<unsigned char> out;
  size_t i = 0;
  // A segment header is six bytes: 0x80, the type, and the length with its low byte first, so 80
  // 01 10 02 00 00 opens 0x10 + 0x200 = 528 bytes of text. The loop ends at the closing marker,
  // type 3, or at anything else that is not a segment.
  while (i + 6 <= pfb.size() && pfb[i] == 0x80 && (pfb[i + 1] == 1 || pfb[i + 1] == 2)) {
    const int type = pfb[i + 1];
    size_t n = pfb[i + 2] | pfb[i + 3] << 8 | pfb[i + 4] << 16 | size_t(pfb[i + 5]) << 24;
    i += 6;
    // The second bound ends a segment early when its length runs past the data.
    for (size_t k = 0; k < n && i < pfb.size(); k++, i++) {
      if (type == 1) {
        out.push_back(pfb[i]);
      } else {
        static const char digits[] = "0123456789abcdef";
        out.push_back(digits[pfb[i] >> 4]);
        out.push_back(digits[pfb[i] & 15]);
        if (k % 32 == 31) out.push_back('\n');
      }
    }
    if (type == 2) out.push_back('\n');
  }
  return out;
}

// A format string: the first %s becomes the code that loads the font, the second the path of the
// image dump. A literal percent sign added here would have to be doubled.
const char* const measure = R"(
/white 1 setgray currentgscolor def /black 0 setgray currentgscolor def
/dev [1 0 0 -1 0 100] 200 100 [white black] makeimagedevice def dev setdevice
%s
/TeXGyreTermes-Regular findfont 60 scalefont setfont
(Wag) stringwidth exch =print ( ) print =
10 30 moveto (Wag) show (%s) (w) file dup dev writeppmfile closefile
)";

std::string format(const char* fmt, const std::string& a, const std::string& b) {
  char buf[4096];
  snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
  return buf;
}

TEST(FontFiles, PfbAndPfaLoadToTheSameFont) {
  const std::string pfb_path = installed_font_file("qtmr.pfb");
  ASSERT_FALSE(pfb_path.empty()) << "qtmr.pfb is not installed: run tools/setup-debian.sh";
  const std::string pfa_path = scratch_dir() + "/qtmr.pfa";
  write(pfa_path, pfb_to_pfa(slurp(pfb_path)));
  const std::string from_pfb = kr_output(format(measure, "(" + pfb_path + ") run", scratch_dir() + "/b.pbm"));
  const std::string from_pfa = kr_output(format(measure, "(" + pfa_path + ") run", scratch_dir() + "/a.pbm"));
  EXPECT_EQ(from_pfb, from_pfa);
  // The comparison above would also hold if both runs failed alike; 1888 * 0.06 = 113.28 shows
  // that the text was really measured.
  EXPECT_EQ(from_pfb.substr(0, 4), "113.");  // W a g: 944 444 500 at 60/1000
  bitmap a, b;
  ASSERT_TRUE(read_pbm(scratch_dir() + "/a.pbm", &a));
  ASSERT_TRUE(read_pbm(scratch_dir() + "/b.pbm", &b));
  EXPECT_EQ(a.ink, b.ink);
  long ink = 0;
  // Two blank pages would be equal too, hence the minimum of ink.
  for (unsigned char v : a.ink) ink += v;
  EXPECT_GT(ink, 500);
}

TEST(FontFiles, DamagedFontFilesEndInAnErrorAndKrGoesOn) {
  const std::string pfb_path = installed_font_file("qhvr.pfb");
  ASSERT_FALSE(pfb_path.empty()) << "qhvr.pfb is not installed: run tools/setup-debian.sh";
  const std::vector<unsigned char> pfb = slurp(pfb_path);
  std::vector<std::vector<unsigned char>> damaged;
  // A cut at 3 falls inside the first segment header; one at 10 leaves the header and 4 bytes of
  // its data.
  for (size_t cut : {size_t(3), size_t(10), pfb.size() / 8, pfb.size() / 3, pfb.size() / 2, pfb.size() - 20})
    damaged.emplace_back(pfb.begin(), pfb.begin() + long(cut));
  for (size_t at : {size_t(2), size_t(4), pfb.size() / 10, pfb.size() / 4, pfb.size() / 2, pfb.size() * 9 / 10}) {
    auto d = pfb;
    // XOR with a nonzero value changes every byte it touches. Starting at 2 or 4 it hits the first
    // segment's length as well as its data.
    for (size_t k = at; k < at + 16 && k < d.size(); k++) d[k] ^= 0x5A;
    damaged.push_back(d);
  }
  const std::vector<unsigned char> pfa = pfb_to_pfa(pfb);
  damaged.emplace_back(pfa.begin(), pfa.begin() + long(pfa.size() / 2));
  int n = 0;
  for (const auto& d : damaged) {
    const std::string path = scratch_dir() + "/damaged" + std::to_string(n++) + ".pfb";
    write(path, d);
    // stopped catches an error in the font file, and the clears drop whatever operands and
    // dictionaries it left, so the rest runs from a known state. In Times-Roman at 10 units, ab is
    // (444 + 500) / 100 = 9.44 wide.
    const std::string program = "{ (" + path + ") run } stopped pop clear cleardictstack (alive) =\n"
                                "/Times-Roman findfont 10 scalefont setfont (ab) stringwidth pop =\n";
    const std::string out = kr_output(program);
    EXPECT_NE(out.find("alive\n9.4"), std::string::npos) << path << ":\n" << out;
  }
}

}  // namespace

namespace {

// An unknown name gets a substitute and one message naming both, unless -q.
TEST(FontFiles, AnUnknownFontIsSubstitutedWithAMessage) {
  const char* program = "/Nonesuch-Bold findfont /FontName get == /Nonesuch-Bold findfont pop flush\n";
  EXPECT_EQ(kr_output(program, false), "Font Nonesuch-Bold not found, using Times-Bold.\n/Times-Bold\n");
  EXPECT_EQ(kr_output(program, true), "/Times-Bold\n");
}

}  // namespace
