/*
 * Runs PostScript text through the interpreter core and turns whatever is left on the operand
 * stack into text that a test can compare. Boot comes first, since the other helpers work on the
 * interpreter's global stacks and heap. A run leaves its operands in place, so a later run
 * continues from them until the stack is cleared.
 */
#include "kr_fixture.h"

#include <cstdio>
#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/exec.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/scanner.h"
#include "interp/stacks.h"

void kr_test_boot() {
  kr_reset();
  init_stage1();
  exec_stacks_init(1);
  op_tables_init();
  op_init();
}

int kr_test_run(const std::string& text) {
  // The extra byte keeps the request nonzero for an empty text; no terminator is stored there, as
  // the string object carries its own length.
  uint8_t* copy = static_cast<uint8_t*>(heap_alloc(static_cast<unsigned>(text.size() + 1), 1, "test text"));
  memcpy(copy, text.data(), text.size());
  ref s;
  make_string(&s, ta_string_exec_ro, static_cast<uint16_t>(text.size()), copy);
  int code = exec_object(&s, 0);
  // Reached on failure too, because the error code is held rather than returned at once.
  heap_free(copy, static_cast<unsigned>(text.size() + 1), 1, "test text");
  return code;
}

static std::string text_of(const ref* r, int depth) {
  char buf[64];
  switch (r_btype(r)) {
    case t_integer:
      return std::to_string(r_int(r));
    case t_real:
      snprintf(buf, sizeof buf, "%g", static_cast<double>(r_real(r)));
      // %g prints 2.0 as "2", so ".0" is added to tell it from an integer; "1e+10", "inf" and
      // "nan" each contain a listed character and stay unchanged.
      if (!strpbrk(buf, ".en")) strcat(buf, ".0");
      return buf;
    case t_boolean:
      return r_bool(r) ? "true" : "false";
    case t_name: {
      const name_entry* e = name_entry_of(r);
      std::string n(reinterpret_cast<const char*>(name_chars(e)), e->size);
      return (r->type_attrs & a_executable) ? n : "/" + n;
    }
    case t_string:
      return "(" + std::string(reinterpret_cast<const char*>(r_bytes(r)), r->size) + ")";
    case t_array:
    case t_mixedarray:
    case t_shortarray: {
      bool proc = (r->type_attrs & a_executable) != 0;
      std::string out = proc ? "{" : "[";
      // Depths 0 to 3 are expanded and a fifth level prints as "[..." with no closing bracket,
      // which also ends the recursion for an array that contains itself.
      if (depth > 3) return out + "...";
      for (unsigned i = 0; i < r->size; i++) {
        ref e;
        fetch_element_unchecked(r, i, &e);
        if (i) out += " ";
        out += text_of(&e, depth + 1);
      }
      return out + (proc ? "}" : "]");
    }
    case t_operator:
      return std::string("--") + op_name(r) + "--";
    case t_mark:
      return "-mark-";
    case t_null:
      return "null";
    case t_dict:
      return "-dict-";
    case t_file:
      return "-file-";
    default:
      return "-type" + std::to_string(r_type(r)) + "-";
  }
}

std::string kr_test_stack() {
  std::string out;
  for (ref* r = os_base; r <= os_top; r++) {
    if (r != os_base) out += " ";
    out += text_of(r, 0);
  }
  return out;
}

// Empty means the top lies one below the base, so the loop in kr_test_stack runs zero times.
void kr_test_clear() { os_top = os_base - 1; }

size_t kr_test_heap_blocks() { return heap_get_stats().blocks - alloc_chunk_count(); }
