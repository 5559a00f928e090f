// Debug printing.  Addresses printed are arena offsets, the values refs hold.
#include "diagnostics/debug.h"

#include <cstdio>
#include <cstring>

#include "interp/dict.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"

namespace {

// Indexed by type number, so the order must follow the type codes. The 18 entries are four
// characters wide to keep the dump's columns aligned, and debug_dump_refs tests for 18 before
// indexing.
const char* const short_type_names[] = {"arry", "bool", "dict", "file", "font", "int ", "mark", "name", "null",
                                        "oper", "real", "save", "str ", "mpry", "spry", "colr", "devc", "opry"};

// The entry's size bounds the write, so the characters need no terminator.
void print_name_chars(const name_entry* e) { fwrite(name_chars(e), 1, e->size, stderr); }

void print_name(unsigned long addr, unsigned index, const name_entry* e) {
  fprintf(stderr, "(0x%lx#%x)", addr, index);
  print_name_chars(e);
}

}  // namespace

// The first 16 bits decide the form: from packed_min up the element is packed and is decoded into
// a temporary full ref, otherwise the ref's own fields are read.
void debug_print_ref(const ref* r) {
  uint16_t w;
  memcpy(&w, r, sizeof w);
  fprintf(stderr, "(%x)", w);
  if (w >= packed_min) {
    ref d;
    decode_packed(reinterpret_cast<const uint16_t*>(r), &d);
    // The top three bits select the packed kind: 0x6005 >> 13 is 3, an integer. For names the low
    // 14 bits are the index, so 0xC012 prints index 0x12.
    switch (w >> 13) {
      case 2:
        fprintf(stderr, "<op_name>");
        // The decoded ref goes through this function again, which prints it after the tag.
        debug_print_ref(&d);
        return;
      case 3:
        fprintf(stderr, "<int> %d", static_cast<int>(r_int(&d)));
        return;
      default:
        fprintf(stderr, w >= packed_exec_name ? "<exec_name>" : "<lit_name>");
        print_name(d.value, w & 0x3fff, name_entry_of(&d));
        return;
    }
  }
  int t = r_type(r);
  if (t >= t_add && t <= t_inline_last) {
    fprintf(stderr, "type 0x%x", t);
    return;
  }
  switch (t) {
    case t_array:
      fprintf(stderr, "array(%u)0x%lx", r->size, static_cast<unsigned long>(r->value));
      break;
    case t_boolean:
      fprintf(stderr, "boolean %x", r->value & 0xffff);
      break;
    case t_dict:
      fprintf(stderr, "dict(%u/%u)0x%lx", dict_length(r), dict_maxlength(r), static_cast<unsigned long>(r->value));
      break;
    case t_file:
      fprintf(stderr, "file 0x%lx", static_cast<unsigned long>(r->value));
      break;
    case t_integer:
      fprintf(stderr, "int %ld", static_cast<long>(r_int(r)));
      break;
    case t_mark:
      fprintf(stderr, "mark");
      break;
    case t_name:
      fprintf(stderr, "name");
      print_name(r->value, name_index(r), name_entry_of(r));
      break;
    case t_null:
      fprintf(stderr, "null");
      break;
    case t_operator:
      fprintf(stderr, "op(0x%x", r->size);
      // Index 0 is printed without a name lookup.
      if (r->size != 0) fprintf(stderr, ":%s", op_name(r));
      fprintf(stderr, ")0x%lx", static_cast<unsigned long>(r->value));
      break;
    case t_real:
      fprintf(stderr, "real %f", static_cast<double>(r_real(r)));
      break;
    case t_string:
      fprintf(stderr, "string(%u)0x%lx", r->size, static_cast<unsigned long>(r->value));
      break;
    case t_mixedarray:
      fprintf(stderr, "mixed packedarray(%u)0x%lx", r->size, static_cast<unsigned long>(r->value));
      break;
    case t_shortarray:
      fprintf(stderr, "short packedarray(%u)0x%lx", r->size, static_cast<unsigned long>(r->value));
      break;
    case t_color:
      fprintf(stderr, "color 0x%lx", static_cast<unsigned long>(r->value));
      break;
    case t_device:
      fprintf(stderr, "device 0x%lx", static_cast<unsigned long>(r->value));
      break;
    case t_oparray: {
      fprintf(stderr, "op_array(0x%x)", r->size);
      // The subtraction is unsigned, so a size below op_def_count wraps to a huge k and the single
      // upper bound rejects it too. A size of op_def_count + 3 gives entry 3.
      unsigned k = r->size - op_def_count;
      if (k < op_array_max && op_array_names) {
        ref n;
        name_index_ref(op_array_names[k], &n);
        print_name_chars(name_entry_of(&n));
      }
      break;
    }
    default:
      fprintf(stderr, "type 0x%x", t);
      break;
  }
}

// Steps by whole refs, so the range must hold full refs, not packed elements. An empty range
// prints nothing, not even the title.
void debug_dump_refs(const ref* from, const ref* to, const char* title) {
  if (from >= to) return;
  fprintf(stderr, "%s at 0x%lx:\n", title, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(from)));
  // Position b names attribute bit b, and the dots skip bits 7 to 11. With type_attrs 0x0125 the
  // type is 2 and the flags print as "m-s--x-----".
  static const char letters[] = "mnswrxe.....????";
  for (const ref* r = from; r < to; r++) {
    unsigned t = r->type_attrs >> 7;
    fprintf(stderr, "..%04x: 0x%02x ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(r) & 0xffff), t);
    // 0x0900 >> 7 is 18, the first type past the name table; 0x08ff gives 17, its last entry.
    fprintf(stderr, "%s ", r->type_attrs >= 0x0900 || t >= 18 ? "oper" : short_type_names[t]);
    for (int b = 0; b < 16; b++) {
      if (letters[b] == '.') continue;
      fputc((r->type_attrs >> b) & 1 ? letters[b] : '-', stderr);
    }
    fprintf(stderr, " 0x%04x 0x%08lx", r->size, static_cast<unsigned long>(r->value));
    uint8_t buf[30];
    unsigned len;
    // The value is left out when conversion fails or yields the 15-character placeholder; the line
    // still ends normally.
    if (object_to_text(r, buf, sizeof buf, &len) == 0 && !(len == 15 && memcmp(buf, "--nostringval--", 15) == 0)) {
      fprintf(stderr, " = ");
      fwrite(buf, 1, len, stderr);
    }
    fputc('\n', stderr);
  }
}

void debug_dump_bytes(const uint8_t* from, const uint8_t* to, const char* title) {
  if (from >= to) return;
  fprintf(stderr, "%s:\n", title);
  while (from < to) {
    fprintf(stderr, "%lx:", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(from)));
    // Both loops advance the same pointer, so the last line may be short: 20 bytes print as 16 and
    // then 4.
    for (int i = 0; i < 16 && from < to; i++) fprintf(stderr, " %02x", *from++);
    fputc('\n', stderr);
  }
}
