// Call tracing: the lines printed for a call and its return, the argument
// words through a format, the map file, and -T on the real kr binary.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/trace.h"
#include "diagnostics/trace_call.h"

extern char** environ;

namespace {

// ---- the printed lines, through trace_call ----------------------------------

uint32_t returns_word_pair() { return 0x12345678; }
void returns_nothing() {}
int16_t returns_minus_one() noexcept { return -1; }
struct three_words {
  uint16_t a, b, c;
};
three_words returns_struct() { return {1, 0x22, 0x333}; }
int takes_mixed(int16_t a, int32_t b, double d, const char* text, bool flag) {
  return a + b + static_cast<int>(d) + (text ? 1 : 0) + flag;
}

trace_record record(const char* name, uint16_t result_size, const char* format = nullptr) {
  return trace_record{name, nullptr, true, result_size, format, 0, nullptr};
}

// Stands for a return address: image offset 0x12345 prints as 1:2345 (no
// map was read, so the relocation is 0).
const void* const caller = reinterpret_cast<const void*>(uintptr_t{0x12345});

template <typename F>
std::string captured(F&& f) {
  testing::internal::CaptureStdout();
  f();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(Trace, ResultSizesPrintTheLowBytesOrTheWordsOfAStruct) {
  struct row {
    uint16_t size;
    const char* returns;
  };
  const row rows[] = {
      {0, "t returns\n"},
      {1, "t returns 78\n"},
      {2, "t returns 5678\n"},
      {4, "t returns 12345678\n"},
      {8, "t returns (struct) 5678 1234    0    0\n"},  // past the result: zero
  };
  for (const row& r : rows) {
    trace_record rec = record("t", r.size);
    std::string out = captured([&] { EXPECT_EQ(trace_call(&rec, caller, returns_word_pair), 0x12345678u); });
    EXPECT_EQ(out, std::string("t called from 1:2345 with \n") + r.returns) << r.size;
    EXPECT_EQ(rec.calls, 1u);
  }
  trace_record rec = record("s", 6);
  std::string out = captured([&] { EXPECT_EQ(trace_call(&rec, caller, returns_struct).c, 0x333); });
  EXPECT_EQ(out, "s called from 1:2345 with \ns returns (struct)    1   22  333\n");
  rec = record("v", 2);
  out = captured([&] { trace_call(&rec, caller, returns_nothing); });
  EXPECT_EQ(out, "v called from 1:2345 with \nv returns 0\n");
  rec = record("n", 4);  // a 16-bit result: its two bytes, zero above
  out = captured([&] { EXPECT_EQ(trace_call(&rec, caller, returns_minus_one), -1); });
  EXPECT_EQ(out, "n called from 1:2345 with \nn returns ffff\n");
}

TEST(Trace, ArgumentsAreWordsLowFirstInArgumentOrder) {
  static const char text[] = "client";
  const auto p = reinterpret_cast<uintptr_t>(text);
  char pointer_words[64];
  snprintf(pointer_words, sizeof pointer_words, "%5x%5x%5x%5x", unsigned(p & 0xFFFF), unsigned(p >> 16 & 0xFFFF),
           unsigned(p >> 32 & 0xFFFF), unsigned(p >> 48));
  trace_record rec = record("m", 2);
  std::string out = captured([&] { EXPECT_EQ(trace_call(&rec, caller, takes_mixed, -1, 0x10002, 1.0, text, true), 65540); });
  // int16 -1; int32 0x10002; the double 1.0 (0x3ff0000000000000); the
  // pointer; the bool in a word of its own.
  EXPECT_EQ(out, std::string("m called from 1:2345 with  ffff    2    1    0    0    0 3ff0") + pointer_words +
                     "    1\nm returns 4\n");
  // The same call through a format: the conversions take the words in turn.
  rec = record("m", 0, "a=%hd b=%d d=%.2f s=%s f=%hhd");
  out = captured([&] { trace_call(&rec, caller, takes_mixed, -1, 0x10002, 1.0, text, true); });
  EXPECT_EQ(out, "m called from 1:2345 with a=-1 b=65538 d=1.00 s=client f=1\nm returns\n");
}

// Words for the format table: what trace_call would collect.
trace_words words_of(std::initializer_list<uint16_t> list) {
  trace_words w{};
  for (uint16_t v : list) trace_put_bytes(&w, &v, sizeof v, false);
  return w;
}

TEST(Trace, FormatsTakeTheirOperandsFromTheWords) {
  struct row {
    const char* format;
    trace_words words;
    const char* out;
  };
  const double half = 0.5;
  trace_words with_double{};
  trace_put_bytes(&with_double, &half, sizeof half, false);
  static const char name[] = "abc";
  const char* name_ptr = name;
  trace_words with_text{};
  trace_put_bytes(&with_text, &name_ptr, sizeof name_ptr, true);
  trace_words pointer_not_text{};
  trace_put_bytes(&pointer_not_text, &name_ptr, sizeof name_ptr, false);
  const float two_and_a_half = 2.5f;
  trace_words with_float{};
  trace_put_bytes(&with_float, &two_and_a_half, sizeof two_and_a_half, false);
  const row rows[] = {
      {"%hd %hu %hx %hX", words_of({0xFFFF, 0xFFFF, 0xbeef, 0xbeef}), "-1 65535 beef BEEF"},
      {"%d|%x", words_of({0xFFFE, 0xFFFF, 0x5678, 0x1234}), "-2|12345678"},  // an int is two words
      {"%ld|%llx", words_of({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 4, 3, 2, 1}), "-1|1000200030004"},
      {"%hhd %hhu", words_of({0x00FF, 0x00FF}), "-1 255"},  // a char in a word of its own
      {"[%5hd][%-4hx][%04ho]", words_of({42, 0xa, 8}), "[   42][a   ][0010]"},
      {"%*d", words_of({6, 0, 7, 0}), "     7"},
      {"%c%c", words_of({'o', 'k'}), "ok"},
      {"%g %5.1f", with_double, "0.5   0.0"},  // the second double: the zero words past the first
      {"%hf", with_float, "2.500000"},
      {"%s!", with_text, "abc!"},
      {"%s", pointer_not_text, "(?)"},
      {"%d and %d", words_of({5, 0}), "5 and 0"},  // words past the arguments read as 0
      {"100%% %n %k end%", words_of({1}), "100% %n %k end%"},
      {"plain", words_of({}), "plain"},
  };
  for (const row& r : rows) {
    char out[512];
    size_t n = trace_format_words(r.format, &r.words, out, sizeof out);
    EXPECT_STREQ(out, r.out) << r.format;
    EXPECT_EQ(n, strlen(out)) << r.format;
  }
  // A field width is bounded, and the text never overruns the buffer.
  char out[512];
  trace_words one = words_of({1});
  EXPECT_EQ(trace_format_words("%99999d", &one, out, sizeof out), 200u);
  char small[8];
  EXPECT_EQ(trace_format_words("%50d", &one, small, sizeof small), 7u);
  EXPECT_STREQ(small, "       ");
}

// ---- the map file ------------------------------------------------------------

struct scratch_dir {
  std::string path;
  scratch_dir() {
    char t[] = "/tmp/kr_trace_XXXXXX";
    path = mkdtemp(t);
  }
  ~scratch_dir() { (void)system(("rm -rf '" + path + "'").c_str()); }
  std::string write(const std::string& name, const std::string& text) const {
    std::string p = path + "/" + name;
    std::ofstream(p) << text;
    return p;
  }
};

bool collect(uint32_t address, const char* name, void* context) {
  auto* seen = static_cast<std::vector<std::pair<uint32_t, std::string>>*>(context);
  seen->emplace_back(address, name);
  return false;
}

TEST(Trace, TheMapKeepsOnlyLinesInItsFormat) {
  scratch_dir d;
  std::string map = d.write("KR.MAP",
                            " Address         Publics by Value\n"
                            "\n"
                            " 0001:2A3C   _KR_FILL\n"
                            " 0000:0010 _ONE_SPACE\n"
                            " 0000:0020      _SIX_SPACES\n"
                            " 0000:0030       _SEVEN_SPACES\n"
                            " 0000:0040\t_TAB\n"
                            "0000:0050   _NO_LEADING_SPACE\n"
                            " 0000-0060   _NO_COLON\n"
                            " 00G0:0070   _NOT_HEX\n"
                            " 0000:0080   _" + std::string(39, 'X') + "\n"  // 40 characters: kept
                            " 0000:0090   _" + std::string(40, 'Y') + "\n"  // 41: passed over
                            " 0000:00A0   _" + std::string(200, 'Z') + "\n"  // longer than a line buffer
                            " ffff:fffe   _LOWER_HEX\r\n"
                            " 0000:00B0   _LAST");  // no line end
  std::vector<std::pair<uint32_t, std::string>> seen;
  EXPECT_EQ(trace_map_scan(map.c_str(), collect, &seen), 0);
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {0x12A3C, "_KR_FILL"}, {0x10, "_ONE_SPACE"}, {0x20, "_SIX_SPACES"}, {0x80, "_" + std::string(39, 'X')},
      {0xFFFFFFFE, "_LOWER_HEX"}, {0xB0, "_LAST"},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(trace_map_scan((d.path + "/missing").c_str(), collect, &seen), -1);
}

// ---- -T on the real kr ---------------------------------------------------------

struct run_result {
  std::string out;
  int code;
};

// Runs a kr binary with the arguments, the standard input empty, and
// KR_LIB set (so that a copy of kr outside the build tree finds kr_init.ps).
run_result run(const std::string& kr, const std::vector<std::string>& args) {
  scratch_dir d;
  std::string out_path = d.path + "/out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(kr.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string lib = std::string("KR_LIB=") + KR_BINARY_DIR + "/lib";
  std::vector<char*> env{const_cast<char*>(lib.c_str()), const_cast<char*>("DISPLAY=")};
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "KR_LIB=", 7) != 0 && strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid;
  int status = 0;
  if (posix_spawn(&pid, kr.c_str(), &actions, nullptr, argv.data(), env.data()) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out_path);
  std::stringstream text;
  text << in.rdbuf();
  return {text.str(), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

const std::string kr_binary = std::string(KR_BINARY_DIR) + "/kr";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "<name> called from S:O with <rest>": the caller's image offset and the
// rest, or false.
bool parse_call(const std::string& line, const std::string& name, uint32_t* at, std::string* rest) {
  const std::string head = name + " called from ";
  if (line.rfind(head, 0) != 0) return false;
  unsigned segment, offset;
  int used = 0;
  // (A space in the scanf format would swallow the padding of the first word.)
  if (sscanf(line.c_str() + head.size(), "%x:%x with%n", &segment, &offset, &used) != 2 || used == 0) return false;
  size_t start = head.size() + static_cast<size_t>(used);
  if (line.compare(start, 1, " ") != 0) return false;
  *at = segment << 16 | offset;
  *rest = line.substr(start + 1);
  return true;
}

// Words printed as "%5x" each.
std::vector<unsigned> words_in(const std::string& text) {
  std::vector<unsigned> words;
  if (text.size() % 5 != 0) return words;
  for (size_t i = 0; i < text.size(); i += 5) words.push_back(static_cast<unsigned>(std::stoul(text.substr(i, 5), nullptr, 16)));
  return words;
}

std::vector<unsigned> pointer_words(uintptr_t p) {
  return {unsigned(p & 0xFFFF), unsigned(p >> 16 & 0xFFFF), unsigned(p >> 32 & 0xFFFF), unsigned(p >> 48)};
}

// The name of the map's function that holds an image offset: the last entry
// at or below it.
struct function_search {
  uint32_t offset;
  uint32_t best_address;
  std::string best;
};

bool closer(uint32_t address, const char* name, void* context) {
  auto* f = static_cast<function_search*>(context);
  if (address <= f->offset && address >= f->best_address) f->best_address = address, f->best = name;
  return false;
}

std::string function_at(uint32_t offset) {
  function_search f{offset, 0, ""};
  EXPECT_EQ(trace_map_scan((std::string(KR_BINARY_DIR) + "/KR.MAP").c_str(), closer, &f), 0);
  return f.best;
}

TEST(TraceProgram, TracedGraphicsCallsPrintTheirCallersArgumentsAndResults) {
  scratch_dir d;
  std::string prog = d.write("p.ps",
                             "/dev [1 0 0 -1 0 20] 20 20 null makeimagedevice def dev setdevice\n"
                             "(before) print flush\n"
                             "newpath 2 2 moveto 12 12 lineto 3 setlinewidth stroke\n"
                             "(after) =\n");
  run_result r = run(kr_binary, {"-q", "-Tkr_stroke:2", "-Tkr_setlinewidth:4:st=%p width=%g",
                                 "-Tdev_fill_rectangle:2", prog});
  ASSERT_EQ(r.code, 0) << r.out;
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  const std::string main_line = "[T]main = ";
  EXPECT_EQ(lines[0].rfind(main_line, 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), main_line.size());
  EXPECT_EQ(lines[0].find_first_not_of("0123456789abcdef", main_line.size()), std::string::npos) << lines[0];

  // The program's own lines, in order, from the one that follows "before".
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind("before", 0) != 0) i++;
  ASSERT_LT(i + 6, lines.size()) << r.out;
  uint32_t at;
  std::string rest;
  ASSERT_TRUE(parse_call(lines[i].substr(6), "kr_setlinewidth", &at, &rest)) << lines[i];
  // The operator, or the helper it shares with setmiterlimit and setflat
  // when the compiler kept that apart.
  std::string setter = function_at(at);
  EXPECT_TRUE(setter == "_OP_SETLINEWIDTH" || setter == "_SET_NUMBER") << setter;
  unsigned long long state = 0;
  char width[16] = "";
  ASSERT_EQ(sscanf(rest.c_str(), "st=0x%llx width=%15s", &state, width), 2) << rest;
  EXPECT_STREQ(width, "3");
  EXPECT_EQ(lines[i + 1], "kr_setlinewidth returns 0");
  // stroke's one argument is the same graphics state, as four words.
  ASSERT_TRUE(parse_call(lines[i + 2], "kr_stroke", &at, &rest)) << lines[i + 2];
  EXPECT_EQ(words_in(rest), pointer_words(static_cast<uintptr_t>(state))) << rest;
  EXPECT_EQ(function_at(at), "_OP_STROKE");
  // The stroke reaches the device as rectangles: a device pointer, four
  // coordinates and a colour of two words each time.
  size_t k = i + 3;
  int rectangles = 0;
  while (k + 1 < lines.size() && parse_call(lines[k], "dev_fill_rectangle", &at, &rest) &&
         lines[k + 1] == "dev_fill_rectangle returns 0") {
    EXPECT_EQ(words_in(rest).size(), 10u) << rest;
    rectangles++;
    k += 2;
  }
  EXPECT_GT(rectangles, 0) << r.out;
  ASSERT_LT(k + 1, lines.size());
  EXPECT_EQ(lines[k], "kr_stroke returns 0");
  EXPECT_EQ(lines[k + 1], "after");
}

TEST(TraceProgram, TheEraseOfANewDeviceIsOneRectangleOverIt) {
  scratch_dir d;
  std::string prog = d.write("e.ps", "/dev [1 0 0 -1 0 20] 20 20 null makeimagedevice def dev setdevice\n");
  run_result r = run(kr_binary, {"-q", "-Tdev_fill_rectangle:2", prog});
  std::vector<std::string> lines = lines_of(r.out);
  // The device (four words), x 0, y 0, w 20, h 20, then the colour.
  bool found = false;
  for (size_t i = 0; i + 1 < lines.size() && !found; i++) {
    uint32_t at;
    std::string rest;
    if (!parse_call(lines[i], "dev_fill_rectangle", &at, &rest)) continue;
    std::vector<unsigned> w = words_in(rest);
    found = w.size() == 10 && w[4] == 0 && w[5] == 0 && w[6] == 20 && w[7] == 20 &&
            lines[i + 1] == "dev_fill_rectangle returns 0";
  }
  EXPECT_TRUE(found) << r.out;
}

TEST(TraceProgram, AllocatorCallsShowTheirClientThroughAFormat) {
  scratch_dir d;
  std::string prog = d.write("a.ps", "/a 10 array def\n");
  run_result r = run(kr_binary, {"-q", "-Talloc_refs:8:%u %s", prog});
  std::vector<std::string> lines = lines_of(r.out);
  bool found = false;
  for (size_t i = 0; i + 1 < lines.size() && !found; i++) {
    uint32_t at;
    std::string rest;
    if (!parse_call(lines[i], "alloc_refs", &at, &rest) || rest != "10 array") continue;
    found = true;
    EXPECT_EQ(function_at(at), "_OP_ARRAY");
    // The result, a pointer, as a struct of four words.
    const std::string head = "alloc_refs returns (struct)";
    ASSERT_EQ(lines[i + 1].rfind(head, 0), 0u) << lines[i + 1];
    std::vector<unsigned> w = words_in(lines[i + 1].substr(head.size()));
    ASSERT_EQ(w.size(), 4u) << lines[i + 1];
    EXPECT_NE(w[0] | w[1] | w[2] | w[3], 0u);
  }
  EXPECT_TRUE(found) << r.out;
}

TEST(TraceProgram, UnknownNamesAndAMissingMapAreReported) {
  // Neither a name that is not in the map nor one without a wrapper (main)
  // can be traced; the program runs on.
  scratch_dir d;
  std::string prog = d.write("q.ps", "(ran) =\n");
  run_result r = run(kr_binary, {"-q", "-Tno_such_function", "-Tmain:2", prog});
  EXPECT_EQ(r.code, 0);
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1], "_NO_SUCH_FUNCTION not found");
  EXPECT_EQ(lines[2], "_MAIN not found");
  EXPECT_EQ(lines[3], "ran");

  // A copy of kr with no map beside it, then with a map that has no _MAIN:
  // each -T reports the map and is ignored (a later -T tries again).
  std::string copy = d.path + "/kr";
  {
    std::ifstream from(kr_binary, std::ios::binary);
    std::ofstream to(copy, std::ios::binary);
    to << from.rdbuf();
  }
  chmod(copy.c_str(), 0755);
  const std::string message = "Map file " + d.path + "/KR.MAP is apparently missing or malformed\n";
  r = run(copy, {"-q", "-Tkr_fill", "-Tkr_stroke:2", prog});
  EXPECT_EQ(r.out, message + message + "ran\n");
  EXPECT_EQ(r.code, 0);
  d.write("KR.MAP", " Address         Publics by Value\n\n 0001:2A3C   _KR_FILL\nnot a map at all\n");
  r = run(copy, {"-q", "-Tkr_fill", prog});
  EXPECT_EQ(r.out, message + "ran\n");
}

}  // namespace
