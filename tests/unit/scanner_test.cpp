// The scanner: every token form, the number grammar, errors, procedures on
// the operand stack, and tokens that cross the buffer of a file stream.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "kr_fixture.h"

namespace {

// Scanning from a string held in the arena, the way the interpreter
// scans executable strings.
class ScannerTest : public KrTest {
 protected:
  uint8_t* text = nullptr;
  unsigned text_size = 0;
  stream s{};

  void TearDown() override { release(); }
  void release() {
    if (text) heap_free(text, text_size, 1, "scanner test");
    text = nullptr;
  }
  void open(const std::string& source) {
    release();
    text_size = static_cast<unsigned>(source.size() ? source.size() : 1);
    text = static_cast<uint8_t*>(heap_alloc(text_size, 1, "scanner test"));
    ASSERT_NE(text, nullptr);
    memcpy(text, source.data(), source.size());
    stream_open_string_read(&s, text, static_cast<unsigned>(source.size()));
  }
  // The first token of source: its code, and the token in *out.
  int first(const std::string& source, ref* out) {
    open(source);
    return scan_token(&s, true, out);
  }
  // Every token of source pushed on the operand stack, as kr_test_stack
  // shows them, followed by "|" and the last code when it is an error.
  std::string all(const std::string& source) {
    open(source);
    kr_test_clear();
    for (;;) {
      ref t;
      int code = scan_token(&s, true, &t);
      if (code == 1) return kr_test_stack();
      if (code < 0) return kr_test_stack() + "|" + error_name(code);
      *++os_top = t;
    }
  }
  // Bytes consumed from the string so far.
  unsigned consumed() const { return static_cast<unsigned>(s.cptr + 1 - s.cbuf); }
};

std::string bytes_of(const ref* r) { return std::string(reinterpret_cast<const char*>(r_bytes(r)), r->size); }

std::string name_text(const ref* r) {
  const name_entry* e = name_entry_of(r);
  return std::string(reinterpret_cast<const char*>(name_chars(e)), e->size);
}

// ---- numbers -------------------------------------------------------------------

enum number_kind { k_int, k_real, k_name, k_error };
struct number_case {
  const char* text;
  number_kind kind;
  double value;  // integer or real value; the error code for k_error
};

const number_case number_cases[] = {
    {"123", k_int, 123},
    {"-123", k_int, -123},
    {"+17", k_int, 17},
    {"0", k_int, 0},
    {"2147483647", k_int, 2147483647.0},
    {"2147483648", k_real, 2147483648.0},
    {"-2147483648", k_real, -2147483648.0},
    {"4294967296", k_real, 4294967296.0},
    {"123456789012345678901234567890", k_real, 123456789012345678901234567890.0},
    {"1.5", k_real, 1.5},
    {".5", k_real, 0.5},
    {"-.5", k_real, -0.5},
    {"+.25", k_real, 0.25},
    {"5.", k_real, 5.0},
    {"3.14159", k_real, 3.14159},
    {"0.1234567", k_real, 0.1234567},
    {"2147483647.5", k_real, 2147483647.5},
    {"1e3", k_real, 1000.0},
    {"1E+3", k_real, 1000.0},
    {"1e-3", k_real, 0.001},
    {"-2.5e2", k_real, -250.0},
    {"5.e1", k_real, 50.0},
    {"1.0e38", k_real, 1e38},
    {"1e-50", k_real, 0.0},
    {"1.0e1000", k_error, e_limitcheck},
    {"1e999999", k_error, e_limitcheck},
    {"1e39", k_error, e_limitcheck},
    {"8#777", k_int, 511},
    {"16#FFFFFFFF", k_int, -1},
    {"16#ff", k_int, 255},
    {"2#1010", k_int, 10},
    {"36#Z", k_int, 35},
    {"16#100000000", k_error, e_limitcheck},
    {"37#1", k_name, 0},
    {"1#0", k_name, 0},
    {"-16#10", k_name, 0},
    {"+16#10", k_name, 0},
    {"16#1G", k_name, 0},
    {"16#", k_name, 0},
    {"1.5x", k_name, 0},
    {"12abc", k_name, 0},
    {"1e", k_name, 0},
    {"1e+", k_name, 0},
    {"1.5e3x", k_name, 0},
    {"1..5", k_name, 0},
    {"+", k_name, 0},
    {"-", k_name, 0},
    {".", k_name, 0},
    {"-.", k_name, 0},
    {".e5", k_name, 0},
};

TEST_F(ScannerTest, NumberForms) {
  for (const number_case& c : number_cases) {
    ref t;
    int code = first(c.text, &t);
    switch (c.kind) {
      case k_int:
        ASSERT_EQ(code, 0) << c.text;
        EXPECT_TRUE(r_has_type(&t, t_integer)) << c.text;
        EXPECT_EQ(r_int(&t), static_cast<int32_t>(c.value)) << c.text;
        break;
      case k_real:
        ASSERT_EQ(code, 0) << c.text;
        EXPECT_TRUE(r_has_type(&t, t_real)) << c.text;
        EXPECT_EQ(r_real(&t), static_cast<float>(c.value)) << c.text;
        break;
      case k_name:
        ASSERT_EQ(code, 0) << c.text;
        ASSERT_TRUE(r_has_type(&t, t_name)) << c.text;
        EXPECT_TRUE(r_is_executable(&t)) << c.text;
        EXPECT_EQ(name_text(&t), c.text);
        break;
      case k_error:
        EXPECT_EQ(code, static_cast<int>(c.value)) << c.text;
        break;
    }
  }
}

// scan_number on its own takes exactly one token.
TEST_F(ScannerTest, NumberParserNeedsTheWholeText) {
  const struct {
    const char* text;
    int code;
  } cases[] = {{"42", 0}, {"42 ", e_syntaxerror}, {"", e_syntaxerror}, {"4.2", 0}, {"abc", e_syntaxerror}};
  for (const auto& c : cases) {
    stream ns;
    stream_open_string_read(&ns, reinterpret_cast<const uint8_t*>(c.text), static_cast<unsigned>(strlen(c.text)));
    ref t;
    EXPECT_EQ(scan_number(&ns, &t), c.code) << c.text;
  }
}

TEST_F(ScannerTest, NumbersCarryTheNewMaskOfAnActiveSave) {
  uint16_t saved = ref_new_mask;
  ref_new_mask = a_new;
  ref i, r;
  EXPECT_EQ(first("7", &i), 0);
  EXPECT_EQ(first("7.5", &r), 0);
  ref_new_mask = saved;
  EXPECT_EQ(i.type_attrs, static_cast<int>(ta_integer) | a_new);
  EXPECT_EQ(r.type_attrs, static_cast<int>(ta_real) | a_new);
}

// ---- strings -----------------------------------------------------------------------

struct string_case {
  const char* source;
  std::string bytes;
  int code;
};

const string_case string_cases[] = {
    {"(abc)", "abc", 0},
    {"()", "", 0},
    {"(a(b)c)", "a(b)c", 0},
    {"(a\\)b)", "a)b", 0},
    {"(\\101)", "A", 0},
    {"(\\0012)", std::string("\001" "2", 2), 0},
    {"(\\7)", "\a", 0},
    {"(\\477)", "?", 0},  // only the low 8 bits are kept
    {"(\\n\\r\\t\\b\\f\\\\\\q)", "\n\r\t\b\f\\q", 0},
    {"(a\\\nb)", "ab", 0},
    {"(a\\\r\nb)", "ab", 0},
    {"(a\\\rb)", "ab", 0},
    {"(a\rb)", "a\nb", 0},
    {"(a\r\nb)", "a\nb", 0},
    {"(a\n\rb)", "a\n\nb", 0},
    {"(abc", "", e_syntaxerror},
    {"(a(b)", "", e_syntaxerror},
    {"(\\", "", e_syntaxerror},
    {"(\\1", "", e_syntaxerror},
    {"(a\r", "", e_syntaxerror},
    {"<41 42>", "AB", 0},
    {"<4 1\n4\t2>", "AB", 0},
    {"<414>", "A@", 0},
    {"<>", "", 0},
    {"<aBcD>", "\xab\xcd", 0},
    {"<4G>", "", e_syntaxerror},
    {"<41", "", e_syntaxerror},
};

TEST_F(ScannerTest, StringLiteralsAndHexStrings) {
  for (const string_case& c : string_cases) {
    ref t;
    int code = first(c.source, &t);
    ASSERT_EQ(code, c.code) << c.source;
    if (code != 0) continue;
    ASSERT_TRUE(r_has_type(&t, t_string)) << c.source;
    EXPECT_EQ(t.type_attrs & ~a_new, ta_string) << c.source;
    EXPECT_EQ(bytes_of(&t), c.bytes) << c.source;
  }
}

TEST_F(ScannerTest, ZeroBytesAreKeptInStrings) {
  ref t;
  ASSERT_EQ(first(std::string("(a\0b)", 5), &t), 0);
  EXPECT_EQ(bytes_of(&t), std::string("a\0b", 3));
}

TEST_F(ScannerTest, LongStringLiteralGrowsItsBlock) {
  std::string body(3000, 'x');
  for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  ref t;
  ASSERT_EQ(first("(" + body + ")", &t), 0);
  EXPECT_EQ(bytes_of(&t), body);
  // A second string made right after does not overlap the first.
  ref u;
  ASSERT_EQ(first("(second)", &u), 0);
  EXPECT_EQ(bytes_of(&t), body);
  EXPECT_EQ(bytes_of(&u), "second");
}

// ---- names, delimiters and errors ------------------------------------------------

TEST_F(ScannerTest, TokenSequences) {
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"abc def", "abc def"},
      {"/abc", "/abc"},
      {"/[ /]", "/[ /]"},
      {"[1 2]", "[ 1 2 ]"},
      {"/ x", "/ x"},
      {"/", "/"},
      {"/(a)", "/ (a)"},
      {"/{1}", "/ {1}"},
      {"a/b(c)d", "a /b (c) d"},
      {"1 % comment\n2", "1 2"},
      {"1 %comment\r2", "1 2"},
      {"1 %comment\f2", "1 2"},
      {"1 % comment at the end", "1"},
      {"%", ""},
      {"", ""},
      {" \t\r\n\f", ""},
      {"{ 1 { 2 } }", "{1 {2}}"},
      {"{}", "{}"},
      {"{{}{{}}}", "{{} {{}}}"},
      {"{/a 1.5 (s) <41> [ ]}", "{/a 1.5 (s) (A) [ ]}"},
      {"}", "|syntaxerror"},
      {")", "|syntaxerror"},
      {">", "|syntaxerror"},
      {"1 }", "1|syntaxerror"},
      {"{1 2", "|syntaxerror"},
      {"{1 (2", "|syntaxerror"},
      {"{1 % comment", "|syntaxerror"},
      {"<<", "<<"},
      {"<</a<41>>>", "<< /a (A) >>"},
      {"{<<>>}", "{<< >>}"},
      {"> >", "|syntaxerror"},
  };
  for (const auto& c : cases) EXPECT_EQ(all(c.source), c.expected) << c.source;
}

TEST_F(ScannerTest, NamesAreExecutableUnlessAfterSlash) {
  ref a, b;
  ASSERT_EQ(first("abc", &a), 0);
  ASSERT_EQ(first("/abc", &b), 0);
  EXPECT_EQ(a.type_attrs, static_cast<int>(ta_name) | a_executable);
  EXPECT_EQ(b.type_attrs, ta_name);
  EXPECT_EQ(a.value, b.value);  // the same entry
  ref bracket;
  ASSERT_EQ(first("]", &bracket), 0);
  EXPECT_EQ(bracket.type_attrs, static_cast<int>(ta_name) | a_executable);
  EXPECT_EQ(name_text(&bracket), "]");
}

TEST_F(ScannerTest, ImmediatelyEvaluatedNames) {
  ref t;
  ASSERT_EQ(first("//add", &t), 0);
  ASSERT_TRUE(r_is_operator(&t));
  EXPECT_STREQ(op_name(&t), "add");
  EXPECT_EQ(first("//no.such.name", &t), e_undefined);
  EXPECT_EQ(first("// ", &t), e_undefined);  // the empty name
  // Inside a procedure the value is an element, not a name.
  EXPECT_EQ(all("{//add}"), "{--add--}");
}

// The rest of an executable string starts right after the token: white
// space after it is consumed (a return and newline together), a delimiter
// is left.
TEST_F(ScannerTest, ConsumesOneTerminator) {
  const struct {
    const char* source;
    unsigned consumed;
  } cases[] = {{"12 34", 3}, {"12(x)", 2}, {"ab\r\ncd", 4}, {"ab\rcd", 3}, {"ab\n\ncd", 3},
               {"/a{", 2},   {"/ b", 2},   {"(s)t", 3},     {"{1}2", 3},   {"% c\n5", 5}};
  for (const auto& c : cases) {
    ref t;
    ASSERT_EQ(first(c.source, &t), 0) << c.source;
    EXPECT_EQ(consumed(), c.consumed) << c.source;
  }
}

TEST_F(ScannerTest, ProceduresAreExecutableArrays) {
  ref t;
  ASSERT_EQ(first("{ 1 { 2 } }", &t), 0);
  EXPECT_EQ(t.type_attrs & ~a_new, ta_proc);
  ASSERT_EQ(t.size, 2);
  const ref* inner = r_refs(&t) + 1;
  EXPECT_EQ(inner->type_attrs & ~a_new, ta_proc);
  EXPECT_EQ(inner->size, 1);
  // The scratch space is above os_top; os_top itself does not move.
  kr_test_clear();
  ref* top = os_top;
  ASSERT_EQ(first("{1 2 3}", &t), 0);
  EXPECT_EQ(os_top, top);
}

// Procedures are assembled in the free operand-stack slots; larger ones move
// to a heap block, so the stack's size does not bound them, and the block
// is released whatever the outcome.
TEST_F(ScannerTest, ProceduresLargerThanTheFreeStackMoveToTheHeap) {
  ref t;
  // 798 operands leave two slots.
  kr_test_clear();
  os_top = os_limit - 2;
  ASSERT_EQ(first("{}", &t), 0);
  ASSERT_EQ(first("{1}", &t), 0);
  EXPECT_EQ(t.size, 1);
  ASSERT_EQ(first("{{2} 3}", &t), 0);
  EXPECT_EQ(t.size, 2);
  EXPECT_EQ(r_refs(&t)[0].size, 1);
  EXPECT_EQ(r_int(&r_refs(&r_refs(&t)[0])[0]), 2);
  os_top = os_limit - 1;
  ASSERT_EQ(first("{}", &t), 0);
  EXPECT_EQ(os_top, os_limit - 1);
  // Long and nested procedures on an empty stack.
  kr_test_clear();
  std::string many = "{";
  for (int i = 0; i < 3000; i++) many += " " + std::to_string(i) + (i % 100 == 0 ? " {1 2}" : "");
  ASSERT_EQ(first(many + "}", &t), 0);
  EXPECT_EQ(t.size, 3030);
  EXPECT_EQ(r_int(&r_refs(&t)[3029]), 2999);
  EXPECT_EQ(r_refs(&t)[1].size, 2);
  // No array holds more than 8191 refs; an unclosed procedure is a syntax error.
  std::string huge = "{";
  for (int i = 0; i < 8200; i++) huge += " 1";
  const size_t blocks = heap_get_stats().blocks;
  EXPECT_EQ(first(huge + "}", &t), e_limitcheck);
  EXPECT_EQ(first(huge, &t), e_syntaxerror);
  EXPECT_EQ(heap_get_stats().blocks, blocks);
  kr_test_clear();
}

TEST_F(ScannerTest, PackedProceduresWhenPackingIsOn) {
  make_bool(array_packing, true);
  ref t;
  ASSERT_EQ(first("{1 /a b (s) {2}}", &t), 0);
  EXPECT_EQ(r_type(&t), t_mixedarray);
  EXPECT_EQ(t.type_attrs & (a_executable | a_read | a_execute), a_executable | a_read | a_execute);
  kr_test_clear();
  *++os_top = t;
  EXPECT_EQ(kr_test_stack(), "{1 /a b (s) {2}}");
  ASSERT_EQ(first("{1 2}", &t), 0);
  EXPECT_EQ(r_type(&t), t_shortarray);
  make_bool(array_packing, false);
  ASSERT_EQ(first("{1 2}", &t), 0);
  EXPECT_EQ(r_type(&t), t_array);
  kr_test_clear();
}

// With the heap limited a little more each time: the scanner reports
// VMerror (never a crash or a half-made token) until the memory suffices.
TEST_F(ScannerTest, VMerrorWhenMemoryRunsOut) {
  std::string big(12000, 'b');
  std::string source = "{ (" + big + ") /name <" + std::string(12000, 'c') + "> 16#FF { 2 } }";
  std::string expected = "{(" + big + ") /name (" + std::string(6000, '\xcc') + ") 255 {2}}";
  for (bool packing : {false, true}) {
    make_bool(array_packing, packing);
    int failures = 0;
    bool done = false;
    // The limit is an offset in the arena: raise it from nothing.
    for (size_t limit = 0; limit < (size_t(64) << 20) && !done; limit += 4096) {
      open(source);
      kr_test_clear();
      size_t old_limit = heap_set_limit(limit);
      ref t;
      int code = scan_token(&s, true, &t);
      heap_set_limit(old_limit);
      ASSERT_TRUE(code == 0 || code == e_VMerror) << limit << " " << code;
      if (code == e_VMerror) {
        failures++;
        continue;
      }
      done = true;
      kr_test_clear();
      *++os_top = t;
      EXPECT_EQ(kr_test_stack(), expected);
    }
    EXPECT_TRUE(done);
    EXPECT_GT(failures, 0);
  }
  make_bool(array_packing, false);
  kr_test_clear();
}

// ---- file streams: tokens that cross the 512-byte buffer ---------------------------

class ScannerFileTest : public KrTest {
 protected:
  FILE* f = nullptr;
  uint8_t* buffer = nullptr;
  stream s{};
  static constexpr unsigned buffer_size = 512;

  void TearDown() override {
    if (f) fclose(f);
    if (buffer) heap_free(buffer, buffer_size, 1, "scanner test buffer");
  }
  void open(const std::string& content) {
    f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(content.data(), 1, content.size(), f), content.size());
    rewind(f);
    buffer = static_cast<uint8_t*>(heap_alloc(buffer_size, 1, "scanner test buffer"));
    stream_open_file_read(&s, f, buffer, buffer_size);
  }
};

TEST_F(ScannerFileTest, TokensAcrossTheBufferEnd) {
  // Token i starts 5 bytes before the end of buffer i, so that each one
  // straddles a refill; the return of "/lit\r\n" is a buffer's last byte.
  std::string long_name(1000, 'q');
  const std::string tokens[] = {std::string(40, 'n'), "1234567890123", "(" + std::string(30, 's') + ")",
                                "<" + std::string(40, '4') + ">", "1.25e2", long_name, "/lit\r\nx"};
  std::string content;
  unsigned offset = 512 - 5;
  for (const std::string& token : tokens) {
    content.resize(offset, ' ');
    content += token;
    offset = static_cast<unsigned>((content.size() / 512 + 1) * 512 - 5);
  }
  open(content);
  ref t[8];
  for (int i = 0; i < 8; i++) ASSERT_EQ(scan_token(&s, false, &t[i]), 0) << i;
  EXPECT_EQ(name_text(&t[0]), tokens[0]);
  EXPECT_TRUE(r_has_type(&t[1], t_real));
  EXPECT_EQ(r_real(&t[1]), 1234567890123.0f);
  EXPECT_EQ(bytes_of(&t[2]), std::string(30, 's'));
  EXPECT_EQ(bytes_of(&t[3]), std::string(20, 'D'));
  EXPECT_EQ(r_real(&t[4]), 125.0f);
  EXPECT_EQ(name_text(&t[5]), long_name);
  EXPECT_EQ(name_text(&t[6]), "lit");
  EXPECT_FALSE(r_is_executable(&t[6]));
  EXPECT_EQ(name_text(&t[7]), "x");
  EXPECT_EQ(scan_token(&s, false, &t[0]), 1);
}

// A name at every offset around the buffer end keeps all its characters.
TEST_F(ScannerFileTest, NoBytesLostAtTheBoundary) {
  std::string content;
  for (int pad = 500; pad < 515; pad++) content += std::string(pad, ' ') + "abcdefghijk\n";
  open(content);
  for (int i = 0; i < 15; i++) {
    ref t;
    ASSERT_EQ(scan_token(&s, false, &t), 0);
    EXPECT_EQ(name_text(&t), "abcdefghijk") << i;
  }
}

TEST_F(ScannerFileTest, TokensLongerThan65535AreLimitcheck) {
  std::string content = std::string(70000, 'z') + " ok (" + std::string(70000, 'y') + ") <" +
                        std::string(140000, '4') + ">";
  open(content);
  uint32_t before, after, total;
  alloc_status(&before, &total);
  ref t;
  EXPECT_EQ(scan_token(&s, false, &t), e_limitcheck);
  // Scanning goes on after the error: the rest of the z's, ok, and the
  // string and the hexadecimal string are too long as well.
  ASSERT_EQ(scan_token(&s, false, &t), 0);
  EXPECT_EQ(name_entry_of(&t)->size, 70000 - 65536);
  ASSERT_EQ(scan_token(&s, false, &t), 0);
  EXPECT_EQ(name_text(&t), "ok");
  EXPECT_EQ(scan_token(&s, false, &t), e_limitcheck);
  // The blocks of the failed tokens were given back.
  alloc_status(&after, &total);
  EXPECT_LT(after - before, 65535u);
}

TEST_F(ScannerFileTest, LongestTokenFits) {
  std::string name(65535, 'w');
  open(name + " ");
  ref t;
  ASSERT_EQ(scan_token(&s, false, &t), 0);
  EXPECT_EQ(name_entry_of(&t)->size, 65535);
}

TEST_F(ScannerFileTest, CommentEndingTheFileIsEndOfData) {
  open("1 % last line without newline");
  ref t;
  ASSERT_EQ(scan_token(&s, false, &t), 0);
  EXPECT_EQ(scan_token(&s, false, &t), 1);
}

}  // namespace
