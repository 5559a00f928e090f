// Graphics state lifecycle: creation, gsave, grestore, swapping.
//
// Method: a state is a record plus seven content blocks.  gsave allocates
// everything it needs (the saved record and seven fresh blocks) before it
// changes anything, so an allocation failure leaves the state exactly as it
// was.  The path and the clipping region are not copied: the fresh blocks
// share their segments with the saved state, which keeps ownership, and the
// first change copies them (path) or builds new layers (clip); the dash
// pattern and the halftone order are shared by reference count.
#include "graphics/gstate.h"

#include <cstring>

#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/ctm.h"
#include "graphics/halftone.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "interp/errors.h"

namespace {

constexpr int block_count = 7;
constexpr const char* contents_alloc = "(kr)alloc_state_contents";
constexpr const char* contents_free = "(kr)free_state_contents";

// Allocation order: path, clipping path, line parameters, halftone, colour,
// device colour, device block.
constexpr unsigned block_sizes[block_count] = {
    sizeof(kx_path),           sizeof(kx_clip_path),     sizeof(kx_line_params),
    kx_halftone_block_size,    kx_color_block_size,      kx_device_color_block_size,
    sizeof(kx_device_block),
};

struct blocks {
  void* b[block_count];
};

bool alloc_blocks(kr_alloc_proc alloc, kr_free_proc release, blocks* out) {
  for (int i = 0; i < block_count; i++) {
    out->b[i] = alloc(1, block_sizes[i], contents_alloc);
    if (!out->b[i]) {
      while (--i >= 0) release(out->b[i], 1, block_sizes[i], contents_free);
      return false;
    }
    memset(out->b[i], 0, block_sizes[i]);
  }
  return true;
}

blocks blocks_of(const kr_state* st) {
  return {{st->path, st->clip_path, st->line_params, st->halftone, st->color, st->dev_color,
           st->device}};
}

void attach_blocks(kr_state* st, const blocks& b) {
  st->path = static_cast<kx_path*>(b.b[0]);
  st->clip_path = static_cast<kx_clip_path*>(b.b[1]);
  st->line_params = static_cast<kx_line_params*>(b.b[2]);
  st->halftone = static_cast<struct halftone*>(b.b[3]);
  st->color = static_cast<struct color*>(b.b[4]);
  st->dev_color = static_cast<struct device_color*>(b.b[5]);
  st->device = static_cast<kx_device_block*>(b.b[6]);
}

// Releases the segments and blocks of a state (not the record).
void release_contents(kr_state* st) {
  kx_clip_release(st->clip_path);
  kx_path_release(st->path);
  kx_dash_drop(&st->line_params->dash, st->free_proc);
  kx_halftone_drop(st->halftone, st->free_proc);
  blocks b = blocks_of(st);
  for (int i = block_count - 1; i >= 0; i--) {
    if (i == 6 && st->device_is_shared) continue;
    st->free_proc(b.b[i], 1, block_sizes[i], contents_free);
  }
}

double identity_transfer(double v) { return v; }

}  // namespace

kr_state* kr_state_alloc(kr_alloc_proc alloc_proc, kr_free_proc free_proc) {
  auto* st = static_cast<kr_state*>(alloc_proc(1, sizeof(kr_state), "kr_state_alloc"));
  if (!st) return nullptr;
  blocks b;
  if (!alloc_blocks(alloc_proc, free_proc, &b)) {
    free_proc(st, 1, sizeof(kr_state), "kr_state_free");
    return nullptr;
  }
  *st = kr_state{};
  attach_blocks(st, b);
  st->alloc_proc = alloc_proc;
  st->free_proc = free_proc;
  st->ctm.m = kr_identity_matrix;
  st->ctm_inverse = kr_identity_matrix;
  st->char_tm = kr_identity_matrix;
  kx_path_init(st->path, alloc_proc, free_proc);
  kx_clip_init(st->clip_path, alloc_proc, free_proc);
  kx_halftone_init(st->halftone);
  st->screen_proc = kx_default_spot;
  kr_sethalftonephase(st, 0, 0);
  kx_color_set_gray(st->color, 0);
  for (auto& t : st->transfer) t = identity_transfer;
  kr_setflat(st, 1.0);
  if (kr_initgraphics(st) < 0) {
    kr_state_free(st);
    return nullptr;
  }
  return st;
}

void kr_state_free(kr_state* st) {
  release_contents(st);
  st->free_proc(st, 1, sizeof(kr_state), "kr_state_free");
}

int kr_gsave(kr_state* st) {
  auto* saved = static_cast<kr_state*>(st->alloc_proc(1, sizeof(kr_state), "kr_gsave"));
  if (!saved) return e_VMerror;
  blocks fresh;
  if (!alloc_blocks(st->alloc_proc, st->free_proc, &fresh)) {
    st->free_proc(saved, 1, sizeof(kr_state), "kr_grestore");
    return e_VMerror;
  }
  *saved = *st;  // the saved record keeps the current blocks
  blocks old = blocks_of(st);
  for (int i = 0; i < block_count; i++) memcpy(fresh.b[i], old.b[i], block_sizes[i]);
  attach_blocks(st, fresh);
  st->device_is_shared = 0;
  kx_path_share(st->path);
  kx_clip_share(st->clip_path);
  kx_dash_hold(&st->line_params->dash);
  kx_halftone_hold(st->halftone);
  st->saved = saved;
  st->level++;
  return 0;
}

int kr_grestore(kr_state* st) {
  kr_state* saved = st->saved;
  if (!saved) return kr_gsave(st);
  release_contents(st);
  *st = *saved;
  st->free_proc(saved, 1, sizeof(kr_state), "kr_grestore");
  if (st->saved) return 0;
  // Keep a copy of the bottom state below the current one.
  return kr_gsave(st);
}

int kr_grestoreall(kr_state* st) {
  if (!st->saved) return kr_gsave(st);
  while (st->saved->saved) KR_TRY(kr_grestore(st));
  return kr_grestore(st);
}

kr_state* kr_state_swap_saved(kr_state* st, kr_state* new_saved) {
  kr_state* old = st->saved;
  st->saved = new_saved;
  return old;
}

void kr_state_swap(kr_state* a, kr_state* b) {
  kr_state* a_saved = a->saved;
  kr_state* b_saved = b->saved;
  kr_state tmp = *a;
  *a = *b;
  *b = tmp;
  a->saved = a_saved;
  b->saved = b_saved;
}

int kr_initgraphics(kr_state* st) {
  KR_TRY(kr_initmatrix(st));
  KR_TRY(kr_newpath(st));
  KR_TRY(kr_initclip(st));
  KR_TRY(kr_setlinewidth(st, 1.0));
  KR_TRY(kr_setlinecap(st, 0));
  KR_TRY(kr_setlinejoin(st, 0));
  KR_TRY(kr_setdash(st, nullptr, 0, 0.0));
  KR_TRY(kr_setgray(st, 0.0));
  return kr_setmiterlimit(st, 10.0);
}
