// The scanner: one PostScript token from a stream.
//
// Characters are classified by one table look-up.  Names and numbers are
// collected in place in the stream's buffer; only a token that runs past the
// end of a refillable buffer is copied into a block from VM, which grows by
// doubling up to the 65535-byte object limit.  String literals and
// hexadecimal strings are collected in such a block from the start, and the
// block, shrunk to its length, becomes the string.
//
// Procedures are assembled in the free operand-stack slots above os_top:
// each "{" takes a slot of its own, which remembers the enclosing
// procedure's slot, and the elements follow it.  At "}" the elements become
// an array (or a packed array when packing is on) that replaces the
// procedure's own slot, so nesting needs no recursion.  A procedure larger
// than the free slots moves the whole assembly into a heap block that grows
// by doubling, so the operand stack's size does not bound procedures.
// Nothing above os_top is live for anyone else, so an error just abandons
// the scratch slots (and releases the block).
#include "interp/scanner.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "interp/stream_filter.h"

uint8_t scan_char_class_table[257];
ref* array_packing;

namespace {

constexpr unsigned max_token = 0xffff;
constexpr unsigned string_block_start = 100;
const char* const token_client = "scanner";
const char* const string_client = "scanner(string)";

inline bool is_digit(int c) { return scan_char_class(c) < 10; }

// ---- growing blocks ------------------------------------------------------------

struct block_buf {
  uint8_t* data;
  unsigned size;    // bytes allocated
  unsigned length;  // bytes used
  const char* client;
};

void block_release(block_buf* b) {
  if (b->data) alloc_free(b->data, b->size, 1, b->client);
  b->data = nullptr;
  b->size = b->length = 0;
}

// Room for `more` further bytes: doubles the block, up to the object limit.
int block_reserve(block_buf* b, unsigned more, unsigned first_size) {
  unsigned need = b->length + more;
  if (need > max_token) return e_limitcheck;
  if (need <= b->size) return 0;
  if (!b->data) {
    unsigned size = first_size < need ? need : first_size;
    if (size > max_token) size = max_token;
    b->data = static_cast<uint8_t*>(alloc(size, 1, b->client));
    if (!b->data) return e_VMerror;
    b->size = size;
    return 0;
  }
  unsigned size = b->size;
  while (size < need) size = size * 2 > max_token ? max_token : size * 2;
  auto* grown = static_cast<uint8_t*>(alloc_grow(b->data, b->size, size, 1, b->client));
  if (!grown) return e_VMerror;
  b->data = grown;
  b->size = size;
  return 0;
}

int block_append(block_buf* b, const uint8_t* bytes, unsigned n) {
  // A name or number that crossed the buffer's end: 20 bytes for a short
  // token, else twice what it has so far.
  unsigned first = b->length + n < 10 ? 20 : 2 * (b->length + n);
  KR_TRY(block_reserve(b, n, first));
  memcpy(b->data + b->length, bytes, n);
  b->length += n;
  return 0;
}

int block_put(block_buf* b, int c) {
  if (b->length == b->size) KR_TRY(block_reserve(b, 1, string_block_start));
  b->data[b->length++] = static_cast<uint8_t>(c);
  return 0;
}

// ---- names and numbers -----------------------------------------------------------

struct token_text {
  const uint8_t* chars;
  unsigned length;
  block_buf block;  // used when the token crossed the end of the buffer
};

// After a token: white space is consumed (a return with its newline), a
// delimiter is left for the next token.
void end_token(stream* s, int c) {
  if (c < 0) return;
  uint8_t cls = scan_char_class(c);
  if (cls == cc_delimiter) {
    stream_ungetc(s, c);
  } else if (c == '\r') {
    int d = stream_getc(s);
    if (d >= 0 && d != '\n') stream_ungetc(s, d);
  }
}

// Collects a name or number whose first character is the one at s->cptr.
int collect_token(stream* s, token_text* t) {
  t->block = {nullptr, 0, 0, token_client};
  const uint8_t* start = s->cptr;
  int c;
  for (;;) {
    uint8_t* p = s->cptr;
    while (p < s->endptr && scan_char_class(p[1]) <= cc_regular) p++;
    s->cptr = p;
    unsigned part = static_cast<unsigned>(p + 1 - start);
    if (p < s->endptr || s->end_status) {
      // The token ends inside this buffer, or the data ends with it.
      if (t->block.data || part > max_token) {
        int code = block_append(&t->block, start, part);
        if (code < 0) {
          block_release(&t->block);
          return code;
        }
      } else {
        t->chars = start;
        t->length = part;
      }
      c = p < s->endptr ? *++s->cptr : -1;
      break;
    }
    // The buffer ends inside the token: keep its characters before the
    // refill overwrites them.
    int code = block_append(&t->block, start, part);
    if (code < 0) {
      block_release(&t->block);
      return code;
    }
    c = stream_getc(s);
    if (c < 0 || scan_char_class(c) > cc_regular) break;
    start = s->cptr;
  }
  if (t->block.data) {
    t->chars = t->block.data;
    t->length = t->block.length;
  }
  end_token(s, c);
  return 0;
}

int make_name(const uint8_t* chars, unsigned length, bool executable, ref* out) {
  KR_TRY(name_ref(chars, length, out, name_enter_copy));
  if (executable) out->type_attrs |= a_executable;
  return 0;
}

// A name or number starting with the character at s->cptr.
int scan_name_or_number(stream* s, int first, ref* out) {
  token_text t;
  KR_TRY(collect_token(s, &t));
  int code = e_syntaxerror;
  if (first == '+' || first == '-' || first == '.' || is_digit(first)) {
    stream ns;
    stream_open_string_read(&ns, t.chars, t.length);
    code = scan_number(&ns, out);
  }
  if (code == e_syntaxerror) code = make_name(t.chars, t.length, true, out);
  block_release(&t.block);
  return code;
}

// After "/": a literal name, or after "//" an immediately evaluated one.
int scan_slash_name(stream* s, ref* out) {
  int c = stream_getc(s);
  bool immediate = c == '/';
  if (immediate) c = stream_getc(s);
  uint8_t cls = scan_char_class(c);
  int code;
  if (cls <= cc_regular) {
    token_text t;
    KR_TRY(collect_token(s, &t));
    code = make_name(t.chars, t.length, false, out);
    block_release(&t.block);
  } else {
    uint8_t one = static_cast<uint8_t>(c);
    unsigned length = 0;
    if (c == '[' || c == ']')
      length = 1;
    else
      end_token(s, c);
    code = make_name(&one, length, false, out);
  }
  if (code < 0 || !immediate) return code;
  ref* slot;
  code = dict_lookup(ds_base, ds_top, out, &slot);
  // Not found (a full top dictionary reports dictfull): undefined.
  if (code != 1) return code < 0 && code != e_dictfull ? code : e_undefined;
  *out = *slot;
  out->type_attrs |= ref_new_mask;
  return 0;
}

// ---- strings ---------------------------------------------------------------------

int finish_string(block_buf* b, ref* out) {
  uint8_t* chars = b->data;
  if (chars) chars = static_cast<uint8_t*>(alloc_shrink(chars, b->size, b->length, 1, b->client));
  make_string(out, static_cast<uint16_t>(ta_string | ref_new_mask), static_cast<uint16_t>(b->length), chars);
  return 0;
}

int scan_string_body(stream* s, block_buf* b) {
  int depth = 0;
  for (;;) {
    int c = stream_getc(s);
    switch (c) {
      case -1:
        return e_syntaxerror;
      case '(':
        depth++;
        break;
      case ')':
        if (depth == 0) return 0;
        depth--;
        break;
      case '\r': {
        int d = stream_getc(s);
        if (d < 0) return e_syntaxerror;
        if (d != '\n') stream_ungetc(s, d);
        c = '\n';
        break;
      }
      case '\\':
        c = stream_getc(s);
        switch (c) {
          case -1:
            return e_syntaxerror;
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          case 'b':
            c = '\b';
            break;
          case 'f':
            c = '\f';
            break;
          case '\n':
            continue;  // a line continuation stores nothing
          case '\r': {
            int d = stream_getc(s);
            if (d < 0) return e_syntaxerror;
            if (d != '\n') stream_ungetc(s, d);
            continue;
          }
          default:
            if (c >= '0' && c <= '7') {
              int v = c - '0';
              for (int i = 1; i < 3; i++) {
                int d = stream_getc(s);
                if (d < 0) return e_syntaxerror;
                if (d < '0' || d > '7') {
                  stream_ungetc(s, d);
                  break;
                }
                v = v * 8 + (d - '0');
              }
              c = v & 0xff;
            }
            break;
        }
        break;
      default:
        break;
    }
    KR_TRY(block_put(b, c));
  }
}

int scan_string(stream* s, ref* out) {
  block_buf b = {nullptr, 0, 0, string_client};
  int code = scan_string_body(s, &b);
  if (code < 0) {
    block_release(&b);
    return code;
  }
  return finish_string(&b, out);
}

int scan_hex_body(stream* s, block_buf* b) {
  int high = -1;
  for (;;) {
    int c = stream_getc(s);
    uint8_t cls = scan_char_class(c);
    if (cls == cc_space) continue;
    if (c == '>') break;
    if (cls > 15) return e_syntaxerror;
    if (high < 0) {
      high = cls;
    } else {
      KR_TRY(block_put(b, (high << 4) | cls));
      high = -1;
    }
  }
  if (high >= 0) KR_TRY(block_put(b, high << 4));
  return 0;
}

int scan_hex_string(stream* s, ref* out) {
  block_buf b = {nullptr, 0, 0, string_client};
  int code = scan_hex_body(s, &b);
  if (code < 0) {
    block_release(&b);
    return code;
  }
  return finish_string(&b, out);
}

// An ASCII85 string (after "<~"): the ASCII85Decode filter reads the
// characters up to "~>" from the scanner's own stream and leaves it just
// after them; malformed data is a syntax error, and so is the end of the
// data before "~>".
int scan_a85_string(stream* s, ref* out) {
  stream f;
  filter_params p;
  if (stream_filter_open(&f, filter_ASCII85Decode, s, false, &p) < 0) return e_VMerror;
  block_buf b = {nullptr, 0, 0, string_client};
  int code = 0;
  for (int c; code >= 0 && (c = stream_getc(&f)) >= 0;) code = block_put(&b, c);
  if (code >= 0 && !stream_ascii85_marker_seen(&f)) code = e_syntaxerror;
  f.procs->close(&f);
  if (code < 0) {
    block_release(&b);
    return code;
  }
  return finish_string(&b, out);
}

// ---- comments --------------------------------------------------------------------

void skip_comment(stream* s) {
  for (;;) {
    int c = stream_getc(s);
    if (c < 0 || c == '\n' || c == '\f') return;
    if (c == '\r') {
      int d = stream_getc(s);
      if (d >= 0 && d != '\n') stream_ungetc(s, d);
      return;
    }
  }
}

// ---- procedures ------------------------------------------------------------------

// The scratch area procedures are assembled in: the free operand-stack
// slots above os_top, of which two stay free, and when those run out a heap
// block that grows by doubling (producers write procedures of thousands of
// elements).  Own slots record their enclosing one as a position in the
// area, so the area can move.
constexpr unsigned area_max = 65535;

struct proc_area {
  ref* base = os_top + 1;
  ref* end = os_limit;  // one past the last usable slot
  ref* block = nullptr;  // the heap block, once the area has moved there

  ~proc_area() {
    if (block) heap_free_bytes(block, "scanner(proc area)");
  }
  // Makes room for one more slot at next, moving the area when needed:
  // false (limitcheck) when the area cannot grow.
  bool room(ref*& next, ref*& own) {
    if (next < end) return true;
    size_t used = static_cast<size_t>(next - base);
    size_t slots = used < 512 ? 1024 : used * 2;
    if (slots > area_max) slots = area_max;
    if (used >= slots) return false;
    auto* grown = static_cast<ref*>(heap_alloc_bytes(slots * sizeof(ref), "scanner(proc area)"));
    if (!grown) return false;
    memcpy(grown, base, used * sizeof(ref));
    if (own) own = grown + (own - base);
    next = grown + used;
    if (block) heap_free_bytes(block, "scanner(proc area)");
    block = grown;
    base = grown;
    end = grown + slots;
    return true;
  }
};

int close_procedure(ref* own, ref* end, ref* out) {
  unsigned count = static_cast<unsigned>(end - (own + 1));
  if (r_bool(array_packing)) {
    KR_TRY(make_packed_array(own + 1, count, out, "scanner(packed)"));
    out->type_attrs |= a_executable;
    return 0;
  }
  if (count * sizeof(ref) > 0xffff) return e_limitcheck;  // larger than any array
  ref* elements = alloc_refs(count, "scanner(proc)");
  if (!elements) return e_VMerror;
  copy_new_refs(elements, own + 1, count);
  make_tasv(out, static_cast<uint16_t>(ta_proc | ref_new_mask), static_cast<uint16_t>(count), vm_off(elements));
  return 0;
}

}  // namespace

int scanner_init() {
  uint8_t* t = scan_char_class_table;
  t[0] = cc_eof;
  for (int c = 0; c < 256; c++) t[c + 1] = cc_regular;
  for (int c = '0'; c <= '9'; c++) t[c + 1] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'z'; c++) {
    t[c + 1] = static_cast<uint8_t>(c - 'a' + 10);
    t[c - 'a' + 'A' + 1] = static_cast<uint8_t>(c - 'a' + 10);
  }
  static const int spaces[] = {' ', '\f', '\t', '\n', '\r', 26, 11, 0};
  for (int c : spaces) t[c + 1] = cc_space;
  for (const char* d = "()<>[]{}/%"; *d; d++) t[static_cast<uint8_t>(*d) + 1] = cc_delimiter;
  array_packing = alloc_refs(1, "scanner_init");
  if (!array_packing) return e_VMerror;
  make_bool(array_packing, false);
  array_packing->type_attrs |= ref_new_mask;
  return 0;
}

int scan_token(stream* s, bool from_string, ref* out) {
  (void)from_string;  // the syntax is the same for strings and files
  proc_area area;
  ref* own = nullptr;        // the innermost open procedure's own slot
  ref* next = area.base;     // the next free scratch slot
  for (;;) {
    ref token;
    int code;
    int c = stream_getc(s);
    switch (scan_char_class(c)) {
      case cc_space:
        continue;
      case cc_eof:
        return own ? e_syntaxerror : 1;
      case cc_delimiter:
        switch (c) {
          case '%':
            skip_comment(s);
            continue;
          case '(':
            code = scan_string(s, &token);
            break;
          case '<': {
            // "<<" opens a dictionary; otherwise a hexadecimal string.
            int d = stream_getc(s);
            if (d == '<') {
              code = make_name(reinterpret_cast<const uint8_t*>("<<"), 2, true, &token);
              break;
            }
            if (d == '~') {
              code = scan_a85_string(s, &token);
              break;
            }
            if (d >= 0) stream_ungetc(s, d);
            code = scan_hex_string(s, &token);
            break;
          }
          case '>': {
            // ">>" closes a dictionary; a lone ">" closes nothing.
            int d = stream_getc(s);
            if (d != '>') {
              if (d >= 0) stream_ungetc(s, d);
              return e_syntaxerror;
            }
            code = make_name(reinterpret_cast<const uint8_t*>(">>"), 2, true, &token);
            break;
          }
          case '[':
          case ']': {
            uint8_t one = static_cast<uint8_t>(c);
            code = make_name(&one, 1, true, &token);
            break;
          }
          case '/':
            code = scan_slash_name(s, &token);
            break;
          case '{':
            if (!area.room(next, own)) return e_limitcheck;
            // The own slot records the enclosing one as its position in the
            // area plus one (0: outermost).
            make_tasv(next, ta_mark, static_cast<uint16_t>(own ? own - area.base + 1 : 0), 0);
            own = next++;
            continue;
          case '}': {
            if (!own) return e_syntaxerror;
            code = close_procedure(own, next, &token);
            if (code < 0) return code;
            ref* enclosing = own->size ? area.base + (own->size - 1) : nullptr;
            if (!enclosing) {
              *out = token;
              return 0;
            }
            *own = token;
            next = own + 1;
            own = enclosing;
            continue;
          }
          default:  // ')' closes nothing
            return e_syntaxerror;
        }
        break;
      default:
        code = scan_name_or_number(s, c, &token);
        break;
    }
    if (code < 0) return code;
    if (!own) {
      *out = token;
      return 0;
    }
    if (!area.room(next, own)) return e_limitcheck;
    *next++ = token;
  }
}
