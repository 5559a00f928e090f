// User paths interpreted: each operator of either form becomes one call of
// the graphics library's path construction on the state, with a mark on the
// path taken first so that a failure anywhere puts the path back.
//
// Operator elements are recognised by the operator they are (registered
// operators, compared by index) or by their name, whatever the name is
// defined as: both tables are filled on first use, after start-up, when
// every operator is registered.
#include "operators/userpath.h"

#include <cstring>

#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "operators/num_array.h"
#include "operators/op_support.h"

namespace {

// These values serve three ways: as the bytes of an encoded path's operator string, as the row
// numbers of up_ops, and as the indices of the arrays in known. Reordering them changes what
// existing encoded paths mean, and a new code needs its row at the same position in up_ops.
enum up_code {
  up_setbbox, up_moveto, up_rmoveto, up_lineto, up_rlineto, up_curveto, up_rcurveto,
  up_arc, up_arcn, up_arct, up_closepath, up_ucache, up_code_count
};

struct up_op {
  const char* name;
  int operands;
};
constexpr up_op up_ops[up_code_count] = {
    {"setbbox", 4}, {"moveto", 2},  {"rmoveto", 2}, {"lineto", 2},    {"rlineto", 2}, {"curveto", 6},
    {"rcurveto", 6}, {"arc", 5},    {"arcn", 5},    {"arct", 5},      {"closepath", 0}, {"ucache", 0},
};

// Sizes the operand buffer in append_ordinary, so it must not be less than the largest count in
// up_ops (curveto and rcurveto take 6).
constexpr int max_operands = 6;
// Bytes from up_code_count (12) up to 31 are neither codes nor repeats, and run_codes rejects
// them.
constexpr unsigned repeat_base = 32;  // operator-string bytes from here are repeat counts

struct known_ops {
  bool ready;
  uint32_t name_value[up_code_count];  // the names' table entries
  uint32_t op_value[up_code_count];    // the operators' indices
  ref op_ref[up_code_count];
};
known_ops known;

// ready is set only after the whole loop succeeds, so a failed lookup returns its error and the
// next call fills the tables from the start.
int load_known() {
  if (known.ready) return 0;
  for (int i = 0; i < up_code_count; i++) {
    const ref* op = find_operator(up_ops[i].name);
    if (!op) return e_undefined;
    ref n;
    KR_TRY(name_ref(reinterpret_cast<const uint8_t*>(up_ops[i].name),
                    static_cast<unsigned>(strlen(up_ops[i].name)), &n, name_lookup_only));
    known.name_value[i] = n.value;
    known.op_value[i] = op->value;
    known.op_ref[i] = *op;
  }
  known.ready = true;
  return 0;
}

// The code of an operator element, or -1.
int code_of(const ref* e) {
  for (int i = 0; i < up_code_count; i++) {
    // The type is tested along with the value because a name entry and an operator index are
    // separate numberings that may coincide.
    if (r_has_type(e, t_name) && e->value == known.name_value[i]) return i;
    if (r_has_type(e, t_operator) && e->value == known.op_value[i]) return i;
  }
  return -1;
}

// Where the interpretation stands: ucache may come first, setbbox must
// come before any construction.
enum up_phase { at_start, after_ucache, after_bbox };

// Callers must have checked that v holds the operands of code. The phase moves on before
// kr_setbbox reports its result, which does no harm: an error ends the interpretation, and
// userpath_append rolls the path back.
int apply(kr_state* st, int code, const float* v, up_phase* phase) {
  if (code == up_ucache) {
    if (*phase != at_start) return e_typecheck;
    *phase = after_ucache;
    return 0;
  }
  if (code == up_setbbox) {
    if (*phase == after_bbox) return e_typecheck;
    *phase = after_bbox;
    return kr_setbbox(st, v[0], v[1], v[2], v[3]);
  }
  if (*phase != after_bbox) return e_typecheck;
  switch (code) {
    case up_moveto: return kr_moveto(st, v[0], v[1]);
    case up_rmoveto: return kr_rmoveto(st, v[0], v[1]);
    case up_lineto: return kr_lineto(st, v[0], v[1]);
    case up_rlineto: return kr_rlineto(st, v[0], v[1]);
    case up_curveto: return kr_curveto(st, v[0], v[1], v[2], v[3], v[4], v[5]);
    case up_rcurveto: return kr_rcurveto(st, v[0], v[1], v[2], v[3], v[4], v[5]);
    case up_arc: return kr_arc(st, v[0], v[1], v[2], v[3], v[4]);
    case up_arcn: return kr_arcn(st, v[0], v[1], v[2], v[3], v[4]);
    case up_arct: return kr_arcto(st, v[0], v[1], v[2], v[3], v[4], nullptr);
    // Only closepath gets here, since ucache and setbbox returned above.
    default: return kr_closepath(st);
  }
}

// Numbers collect in v until an operator arrives, and their count must then match exactly: 0 0 10
// 10 setbbox passes with pending at 4, while 5 0 0 moveto fails with 3 against 2.
int append_ordinary(const ref* up, kr_state* st) {
  float v[max_operands];
  int pending = 0;
  up_phase phase = at_start;
  const bool packed = r_is_packed(up);
  const uint16_t* p = packed ? vm_ptr<uint16_t>(up->value) : nullptr;
  for (unsigned i = 0; i < up->size; i++) {
    ref e;
    // Packed elements are reached by stepping from one to the next; decode_packed's result is
    // halved because p counts 16-bit units.
    if (packed)
      p += decode_packed(p, &e) / 2;
    else
      e = r_refs(up)[i];
    if (r_is_number(&e)) {
      // Tested before the store, as a seventh number would be written past the end of v.
      if (pending == max_operands) return e_typecheck;
      KR_TRY(fetch_real(&e, &v[pending++]));
      continue;
    }
    const int code = code_of(&e);
    if (code < 0 || pending != up_ops[code].operands) return e_typecheck;
    KR_TRY(apply(st, code, v, &phase));
    pending = 0;
  }
  // An empty array also fails here, because its phase never leaves at_start.
  return pending == 0 && phase == after_bbox ? 0 : e_typecheck;
}

// Takes operands from numbers in order. Codes 0, 1, 34, 3 run setbbox, moveto and two linetos (34
// - 32 = 2), using 4 + 2 + 2 * 2 = 10 numbers.
int run_codes(kr_state* st, const uint8_t* codes, unsigned length, const float* numbers, unsigned count) {
  unsigned used = 0;
  up_phase phase = at_start;
  for (unsigned i = 0; i < length; i++) {
    unsigned repeat = 1, code = codes[i];
    if (code >= repeat_base) {
      repeat = code - repeat_base;
      if (++i == length) return e_typecheck;
      code = codes[i];
    }
    // This also refuses a repeat byte that follows another one. The test is needed before code
    // indexes up_ops.
    if (code >= up_code_count) return e_typecheck;
    const unsigned operands = static_cast<unsigned>(up_ops[code].operands);
    for (unsigned k = 0; k < repeat; k++) {
      // used never exceeds count, so the unsigned subtraction cannot wrap.
      if (count - used < operands) return e_typecheck;
      KR_TRY(apply(st, static_cast<int>(code), numbers + used, &phase));
      used += operands;
    }
  }
  return used == count && phase == after_bbox ? 0 : e_typecheck;
}

int append_encoded(const ref* up, kr_state* st) {
  ref data, codes;
  fetch_element_unchecked(up, 0, &data);
  fetch_element_unchecked(up, 1, &codes);
  CHECK_READ(&codes);
  float* numbers;
  unsigned count;
  KR_TRY(num_array_read(&data, &numbers, &count));
  // The result is held rather than returned through KR_TRY, so that numbers is freed on failure
  // too.
  int code = run_codes(st, r_bytes(&codes), codes.size, numbers, count);
  num_array_free(numbers);
  return code;
}

// No valid ordinary path is mistaken for this form, as it needs at least four numbers and setbbox.
bool is_encoded(const ref* up) {
  if (up->size != 2) return false;
  ref codes;
  fetch_element_unchecked(up, 1, &codes);
  return r_has_type(&codes, t_string);
}

}  // namespace

int userpath_append(const ref* up, kr_state* st) {
  if (!r_is_array_like(up)) return e_typecheck;
  CHECK_READ(up);
  KR_TRY(load_known());
  kx_path_mark mark;
  // Elements take effect as they are read, so the mark must precede the first one.
  kx_path_mark_set(st->path, &mark);
  int code = is_encoded(up) ? append_encoded(up, st) : append_ordinary(up, st);
  if (code < 0) kx_path_rollback(st->path, &mark);
  return code < 0 ? code : 0;
}

bool userpath_is_matrix(const ref* r) {
  if (!r_is_array_like(r) || r->size != 6 || !has_read(r)) return false;
  for (unsigned i = 0; i < 6; i++) {
    ref e;
    fetch_element_unchecked(r, i, &e);
    if (!r_is_number(&e)) return false;
  }
  return true;
}

int userpath_matrix(const ref* r, matrix* out) {
  ref cells[6];
  KR_TRY(load_matrix_operand(r, cells));
  static_assert(sizeof cells == sizeof *out, "a matrix is six refs");
  // The bytes are copied without conversion; the assertion compares sizes only, so the member
  // order of matrix must match the cells.
  memcpy(out, cells, sizeof cells);
  return 0;
}

int userpath_operator(int code, ref* out) {
  KR_TRY(load_known());
  if (code < 0 || code >= up_code_count) return e_rangecheck;
  *out = known.op_ref[code];
  return 0;
}
