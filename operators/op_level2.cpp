// The Level 2 language operators: dictionary construction (>>), the
// language level and the allocation mode of the one VM.
//
// The language level is one setting, made by the initialization file with
// .setlanguagelevel (int -- ): languagelevel reports it, and from level 2 on
// full dictionaries grow (interp/dict.h).  kr has one VM: setglobal only
// records the allocation mode that currentglobal reports, every object
// lives in the same memory and save and restore undo every change; gcheck
// is true for simple objects and false for composite ones, as for objects
// in local VM.
#include <cstdint>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "operators/op_support.h"

namespace {

// The topmost mark at or below op, or null.
ref* topmost_mark(ref* op) {
  for (ref* r = op; r >= os_base; r--)
    if (r_has_type(r, t_mark)) return r;
  return nullptr;
}

int language_level = 1;
bool global_mode = false;

// mark key1 value1 ... keyn valuen >> dict: a dictionary of the n pairs,
// made large enough for all of them; a key given twice keeps its last
// value.
int op_dictclose(ref* op) {
  ref* mark = topmost_mark(op);
  if (!mark) return e_unmatchedmark;
  const long count = op - mark;
  if (count % 2 != 0) return e_rangecheck;
  for (ref* k = mark + 1; k < op; k += 2)
    if (r_has_type(k, t_null)) return e_typecheck;
  const long pairs = count / 2;
  if (pairs > static_cast<long>(dict_max_capacity)) return e_limitcheck;
  ref d;
  KR_TRY(dict_create(static_cast<unsigned>(pairs), &d));
  for (ref* k = mark + 1; k < op; k += 2) KR_TRY(dict_put(&d, k, k + 1));
  *mark = d;
  os_top = mark;
  return 0;
}

int op_setlanguagelevel(ref* op) {
  CHECK_TYPE(op, t_integer);
  if (r_int(op) < 1 || r_int(op) > 3) return e_rangecheck;
  language_level = r_int(op);
  dict_set_growing(language_level >= 2);
  pop_to(op, 1);
  return 0;
}

int op_languagelevel(ref* op) {
  CHECK_OSTACK(op, 1);
  make_int(op + 1, language_level);
  os_top = op + 1;
  return 0;
}

int op_setglobal(ref* op) {
  CHECK_TYPE(op, t_boolean);
  global_mode = r_bool(op);
  pop_to(op, 1);
  return 0;
}

int op_currentglobal(ref* op) {
  CHECK_OSTACK(op, 1);
  make_bool(op + 1, global_mode);
  os_top = op + 1;
  return 0;
}

bool is_composite(const ref* r) {
  switch (r_type(r)) {
    case t_array:
    case t_mixedarray:
    case t_shortarray:
    case t_dict:
    case t_file:
    case t_string:
    case t_save:
    case t_font:
    case t_device:
      return true;
    default:
      return false;
  }
}

int op_gcheck(ref* op) {
  CHECK_DEPTH(op, 1);
  make_bool(op, !is_composite(op));
  return 0;
}

}  // namespace

extern const op_def op_defs_level2[];
const op_def op_defs_level2[] = {
    {"0>>", op_dictclose},
    {"1.setlanguagelevel", op_setlanguagelevel},
    {"0languagelevel", op_languagelevel},
    {"1setglobal", op_setglobal},
    {"0currentglobal", op_currentglobal},
    {"1gcheck", op_gcheck},
    {nullptr, nullptr},
};
