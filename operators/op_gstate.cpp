// Graphics-state operators and the interpreter's graphics state.
//
// The interpreter owns one library state (`kr_state`) and beside it the
// record of PostScript objects of the graphics state (`gstate_refs`).  gsave
// pushes a level of both: the library copies its record, and a heap copy of
// gstate_refs goes on a chain of its own.  grestore pops both; like the
// library, which always keeps a copy of its bottom state, the bottom copy of
// gstate_refs stays allocated.
//
// save and restore.  save does a gsave and then cuts the chain under the
// current record: the record the gsave pushed (the state of the moment with
// every level below it) is kept for the restore, and the current record
// goes on alone, so grestore and grestoreall cannot reach below the save.
// Each active save has a small heap record (a save level) on a list,
// innermost first.  restore walks that list down to its own save, for each
// level releasing the states made since (the current record's chain and the
// gstate_refs copies) and putting back what the level kept; a restore to an
// outer save thereby also reclaims the levels of the saves it undoes.  The
// save levels live on the heap rather than in VM because the inner levels'
// VM is already gone when the restore reaches the graphics state.
//
// The current record keeps its address throughout: save and restore move
// contents between records (kr_state_swap), never the current pointer.
#include "operators/op_gstate.h"

#include <cstdio>
#include <cstring>

#include "graphics/gstate.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/objutil.h"
#include "operators/op_color.h"
#include "operators/op_device.h"
#include "operators/op_support.h"
#include "operators/op_vm.h"

namespace {

kr_state* igs;
gstate_refs irefs;

// What one active save keeps for its restore.
struct gstate_save_level {
  gstate_save_level* outer;  // the save active before this one
  kr_state* kept;            // the record current at the save, chain below it
  gstate_refs refs;          // gstate_refs at the save
};
gstate_save_level* save_levels;  // innermost first

void free_state_chain(kr_state* st) {
  while (st) {
    kr_state* below = st->saved;
    kr_state_free(st);
    st = below;
  }
}

void free_refs_chain(gstate_refs* r) {
  while (r) {
    gstate_refs* below = r->saved;
    heap_free(r, 1, sizeof(gstate_refs), "grestore");
    r = below;
  }
}

gstate_refs* alloc_refs_copy() {
  return static_cast<gstate_refs*>(heap_alloc(1, sizeof(gstate_refs), "gsave"));
}

// Pops one level of gstate_refs; the bottom copy stays as the saved copy.
void pop_refs() {
  gstate_refs* copy = irefs.saved;
  if (!copy) return;
  irefs = *copy;
  if (irefs.saved)
    heap_free(copy, 1, sizeof(gstate_refs), "grestore");
  else
    irefs.saved = copy;
}

// ---- save and restore ------------------------------------------------------

int gstate_save(void* data) {
  auto* level = static_cast<gstate_save_level*>(heap_alloc(1, sizeof(gstate_save_level), "save"));
  if (!level) return e_VMerror;
  if (kr_gsave(igs) < 0) {
    heap_free(level, 1, sizeof(gstate_save_level), "save");
    return e_limitcheck;
  }
  level->refs = irefs;
  level->kept = kr_state_swap_saved(igs, nullptr);
  irefs.saved = nullptr;
  level->outer = save_levels;
  save_levels = level;
  memcpy(data, &level, sizeof level);
  return 0;
}

int gstate_after_save() { return gstate_gsave(); }

// Releases the states made since the save of `level` and makes the state it
// kept current again.  The two records exchange their contents, then the
// chains below them, so that each set of contents keeps its own chain: the
// current record ends with the kept state and the chain below the save, the
// kept record with everything made since, which is released top down (a
// state shares path segments and clip layers only with states below it, so
// each is released by its owner).
void put_back(gstate_save_level* level) {
  kr_state* kept = level->kept;
  kr_state_swap(igs, kept);
  kr_state* newer_chain = kr_state_swap_saved(igs, nullptr);
  kr_state* older_chain = kr_state_swap_saved(kept, newer_chain);
  kr_state_swap_saved(igs, older_chain);
  free_state_chain(kept);
  free_refs_chain(irefs.saved);
  irefs = level->refs;
}

void gstate_restore(void* data) {
  gstate_save_level* target;
  memcpy(&target, data, sizeof target);
  gstate_save_level* l = save_levels;
  while (l && l != target) l = l->outer;
  if (!l) return;  // not a save of ours: nothing to put back
  for (;;) {
    gstate_save_level* level = save_levels;
    put_back(level);
    save_levels = level->outer;
    heap_free(level, 1, sizeof(gstate_save_level), "restore");
    if (level == target) break;
  }
}

// ---- operators --------------------------------------------------------------

int op_gsave(ref*) { return gstate_gsave(); }

int op_grestore(ref*) { return gstate_grestore(); }

int op_grestoreall(ref*) {
  while (irefs.saved && irefs.saved->saved) KR_TRY(gstate_grestore());
  return gstate_grestore();
}

// The library sets black without the PostScript transfer procedures, which
// then run on it (the colour operators' remap).
int op_initgraphics(ref*) {
  KR_TRY(kr_initgraphics(igs));
  irefs.given_space = given_none;
  color_state_initgraphics(&irefs.color2);
  return color_transfer_remap_if_set();
}

// setlinewidth, setmiterlimit, setflat.
int set_number(ref* op, int (*setter)(kr_state*, double)) {
  float v;
  KR_TRY(fetch_real(op, &v));
  KR_TRY(setter(igs, v));
  pop_to(op, 1);
  return 0;
}

int op_setlinewidth(ref* op) { return set_number(op, kr_setlinewidth); }
int op_setmiterlimit(ref* op) { return set_number(op, kr_setmiterlimit); }
int op_setflat(ref* op) { return set_number(op, kr_setflat); }

// setlinecap, setlinejoin: the operand is removed before the library is
// called, so its failure comes back without the operand.
int set_code(ref* op, int (*setter)(kr_state*, int16_t)) {
  CHECK_TYPE(op, t_integer);
  int32_t v = r_int(op);
  if (v < 0 || v > 2) return e_rangecheck;
  pop_to(op, 1);
  return setter(igs, static_cast<int16_t>(v));
}

int op_setlinecap(ref* op) { return set_code(op, kr_setlinecap); }
int op_setlinejoin(ref* op) { return set_code(op, kr_setlinejoin); }

int push_real(ref* op, float v) {
  CHECK_OSTACK(op, 1);
  make_real(op + 1, v);
  os_top = op + 1;
  return 0;
}

int push_int(ref* op, int32_t v) {
  CHECK_OSTACK(op, 1);
  make_int(op + 1, v);
  os_top = op + 1;
  return 0;
}

int op_currentlinewidth(ref* op) { return push_real(op, kr_currentlinewidth(igs)); }
int op_currentmiterlimit(ref* op) { return push_real(op, kr_currentmiterlimit(igs)); }
int op_currentflat(ref* op) { return push_real(op, kr_currentflat(igs)); }
int op_currentlinecap(ref* op) { return push_int(op, kr_currentlinecap(igs)); }
int op_currentlinejoin(ref* op) { return push_int(op, kr_currentlinejoin(igs)); }

int op_setdash(ref* op) {
  float offset;
  KR_TRY(fetch_real(op, &offset));
  const ref* a = op - 1;
  CHECK_TYPE(a, t_array);
  CHECK_READ(a);
  unsigned n = a->size;
  float* pattern = nullptr;
  if (n > 0) {
    pattern = static_cast<float*>(heap_alloc(n, sizeof(float), "setdash"));
    if (!pattern) return e_VMerror;
  }
  const ref* e = r_refs(a);
  int code = 0;
  for (unsigned i = 0; i < n && code == 0; i++) code = fetch_real(&e[i], &pattern[i]);
  if (code == 0) code = kr_setdash(igs, pattern, static_cast<uint16_t>(n), offset);
  if (pattern) heap_free(pattern, n, sizeof(float), "setdash");
  KR_TRY(code);
  pop_to(op, 2);
  return 0;
}

int op_currentdash(ref* op) {
  CHECK_OSTACK(op, 2);
  unsigned n = kr_currentdash_length(igs);
  ref* elements = alloc_refs(n, "currentdash");
  if (!elements) return e_VMerror;
  // The floats go into the upper half of the array's storage and become
  // refs from the first upward: ref i never overwrites a float after i.
  auto* bytes = reinterpret_cast<uint8_t*>(elements);
  kr_currentdash_pattern(igs, reinterpret_cast<float*>(bytes + n * sizeof(float)));
  for (unsigned i = 0; i < n; i++) {
    float v;
    memcpy(&v, bytes + (n + i) * sizeof(float), sizeof v);
    make_real(&elements[i], v);
    elements[i].type_attrs |= ref_new_mask;
  }
  make_tasv(op + 1, ta_array, static_cast<uint16_t>(n), vm_off(elements));
  make_real(op + 2, kr_currentdash_offset(igs));
  os_top = op + 2;
  return 0;
}

int gstate_init(ref*) {
  gstate_startup();
  return 0;
}

}  // namespace

kr_state* current_gstate() { return igs; }
gstate_refs* current_gstate_refs() { return &irefs; }

int gstate_gsave() {
  gstate_refs* copy = alloc_refs_copy();
  if (!copy) return e_limitcheck;
  if (kr_gsave(igs) < 0) {
    heap_free(copy, 1, sizeof(gstate_refs), "gsave");
    return e_limitcheck;
  }
  *copy = irefs;
  irefs.saved = copy;
  return 0;
}

int gstate_grestore() {
  if (igs->saved) {
    // The library pops (and may then fail to save its bottom state again:
    // the level is gone all the same, so the refs follow it).
    int code = kr_grestore(igs);
    pop_refs();
    return code;
  }
  // Nothing saved: the library saves instead, and so do the refs.
  gstate_refs* copy = nullptr;
  if (!irefs.saved) {
    copy = alloc_refs_copy();
    if (!copy) return e_limitcheck;
  }
  int code = kr_grestore(igs);
  if (copy) {
    if (code < 0) {
      heap_free(copy, 1, sizeof(gstate_refs), "gsave");
    } else {
      *copy = irefs;
      irefs.saved = copy;
    }
  }
  return code;
}

void gstate_startup() {
  // A previous start-up's memory went with the heap: start afresh.
  save_levels = nullptr;
  igs = kr_state_alloc(heap_alloc, heap_free);
  if (!igs) {
    fprintf(stderr, "%s(%d): ", "op_gstate", 1);
    fprintf(stderr, "Can't allocate the graphics state!\n");
    program_exit(1);
  }
  // The device prototypes, and the null device until the initialization
  // file selects the initial device.
  if (device_startup(igs) < 0) {
    fprintf(stderr, "%s(%d): ", "op_gstate", 2);
    fprintf(stderr, "Can't set up the devices!\n");
    program_exit(1);
  }
  irefs.saved = nullptr;
  make_null(&irefs.screen_proc);
  for (ref& t : irefs.transfer) make_null(&t);
  make_null(&irefs.font);
  make_null(&irefs.font_extra);
  irefs.given_space = given_none;
  color_state_reset(&irefs.color2);
  kr_vm_gstate_hooks = {sizeof(gstate_save_level*), gstate_save, gstate_after_save, gstate_restore};
}

extern const op_def op_defs_gstate[] = {
    {"0currentdash", op_currentdash},
    {"0currentflat", op_currentflat},
    {"0currentlinecap", op_currentlinecap},
    {"0currentlinejoin", op_currentlinejoin},
    {"0currentlinewidth", op_currentlinewidth},
    {"0currentmiterlimit", op_currentmiterlimit},
    {"0grestore", op_grestore},
    {"0grestoreall", op_grestoreall},
    {"0gsave", op_gsave},
    {"0initgraphics", op_initgraphics},
    {"2setdash", op_setdash},
    {"1setflat", op_setflat},
    {"1setlinecap", op_setlinecap},
    {"1setlinejoin", op_setlinejoin},
    {"1setlinewidth", op_setlinewidth},
    {"1setmiterlimit", op_setmiterlimit},
    {nullptr, gstate_init},
};
