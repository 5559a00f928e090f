// String operators: string, anchorsearch, search, stringmatch, token.
//
// Results are intervals of the operand string's own storage (pointer
// advanced, length cut, s bit added); nothing is copied.  search tries the
// start positions in order and compares bytes directly, which is quick for
// the short keys PostScript programs look for.  token reads one token from
// a string stream over the operand and advances the string past what the
// scanner consumed.
#include <cstdint>
#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "operators/op_file.h"
#include "operators/op_support.h"

namespace {

// The interval [start, start + length) of string s, with the s bit.
void make_interval(ref* out, const ref* s, unsigned start, unsigned length) {
  make_tasv(out, static_cast<uint16_t>(s->type_attrs | a_subrange), static_cast<uint16_t>(length), s->value + start);
}

// Operand tests shared by anchorsearch and search.
int check_search_operands(const ref* op) {
  CHECK_TYPE(op - 1, t_string);
  CHECK_TYPE(op, t_string);
  CHECK_READ(op - 1);
  CHECK_READ(op);
  return 0;
}

int op_anchorsearch(ref* op) {
  KR_TRY(check_search_operands(op));
  ref s = op[-1];
  unsigned n = op->size;
  if (n > s.size || memcmp(r_bytes(&s), r_bytes(op), n) != 0) {
    make_bool(op, false);
    return 0;
  }
  make_interval(op, &s, 0, n);              // match
  make_interval(op - 1, &s, n, s.size - n);  // post
  CHECK_OSTACK(op, 1);
  make_bool(op + 1, true);
  os_top = op + 1;
  return 0;
}

int op_search(ref* op) {
  KR_TRY(check_search_operands(op));
  ref s = op[-1];
  unsigned n = op->size;
  const uint8_t* text = r_bytes(&s);
  const uint8_t* seek = r_bytes(op);
  if (n <= s.size) {
    for (unsigned at = 0; at + n <= s.size; at++) {
      if (n && (text[at] != seek[0] || memcmp(text + at, seek, n) != 0)) continue;
      make_interval(op, &s, at, n);                         // match
      make_interval(op - 1, &s, at + n, s.size - at - n);  // post
      CHECK_OSTACK(op, 2);
      make_interval(op + 1, &s, 0, at);  // pre
      make_bool(op + 2, true);
      os_top = op + 2;
      return 0;
    }
  }
  make_bool(op, false);
  return 0;
}

int op_string(ref* op) {
  CHECK_TYPE(op, t_integer);
  if (static_cast<uint32_t>(r_int(op)) > 0xffff) return e_rangecheck;
  unsigned n = static_cast<unsigned>(r_int(op));
  void* chars = alloc(n, 1, "string");
  if (!chars) return e_VMerror;
  if (n) memset(chars, 0, n);
  make_string(op, ta_string, static_cast<uint16_t>(n), chars);
  return 0;
}

int op_stringmatch(ref* op) {
  // The first operand is of any type: make sure it exists.
  CHECK_DEPTH(op, 2);
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  const ref* subject = op - 1;
  const uint8_t* pattern = r_bytes(op);
  unsigned plength = op->size;
  bool match;
  switch (r_type(subject)) {
    case t_name: {
      const name_entry* e = name_entry_of(subject);
      match = pattern_match(name_chars(e), e->size, pattern, plength);
      break;
    }
    case t_string:
      CHECK_READ(subject);
      match = pattern_match(r_bytes(subject), subject->size, pattern, plength);
      break;
    default:
      match = plength == 1 && pattern[0] == '*';
      break;
  }
  make_bool(op - 1, match);
  pop_to(op, 1);
  return 0;
}

int op_token(ref* op) {
  if (r_has_type(op, t_file)) return file_token(op);
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  ref s = *op;
  stream ss;
  stream_open_string_read(&ss, r_bytes(&s), s.size);
  ref token;
  os_top = op;  // the scanner builds procedures above the top
  int code = scan_token(&ss, true, &token);
  if (code < 0) return code;
  if (code == 1) {
    make_bool(op, false);
    return 0;
  }
  unsigned used = static_cast<unsigned>(ss.cptr + 1 - ss.cbuf);
  if (used > s.size) used = s.size;
  make_interval(op, &s, used, s.size - used);  // post
  CHECK_OSTACK(op, 2);
  op[1] = token;
  make_bool(op + 2, true);
  os_top = op + 2;
  return 0;
}

}  // namespace

extern const op_def op_defs_string[];
const op_def op_defs_string[] = {
    {"2anchorsearch", op_anchorsearch},
    {"2search", op_search},
    {"1string", op_string},
    {"2stringmatch", op_stringmatch},
    {"1token", op_token},
    {nullptr, nullptr},
};
