// Line parameters, dash pattern and flatness of the graphics state.
//
// The miter limit is kept together with the tangent of the corner angle at
// which the miter length reaches it, so the stroker's miter test is two
// multiplications.  The dash offset is reduced to a starting element, ink
// state and remaining length once, when the pattern is set.
#include <cmath>

#include "graphics/gstate.h"
#include "interp/errors.h"

int kr_setlinewidth(kr_state* st, double width) {
  st->line_params->half_width = static_cast<float>(width / 2);
  return 0;
}

float kr_currentlinewidth(const kr_state* st) { return st->line_params->half_width * 2; }

int kr_setlinecap(kr_state* st, int16_t cap) {
  st->line_params->cap = cap;
  return 0;
}

int16_t kr_currentlinecap(const kr_state* st) { return st->line_params->cap; }

int kr_setlinejoin(kr_state* st, int16_t join) {
  st->line_params->join = join;
  return 0;
}

int16_t kr_currentlinejoin(const kr_state* st) { return st->line_params->join; }

int kr_setmiterlimit(kr_state* st, double limit) {
  if (!(limit >= 1.0)) return e_rangecheck;
  kx_line_params* lp = st->line_params;
  lp->miter_limit = static_cast<float>(limit);
  double s = limit * limit;
  // At a limit of sqrt 2 the tangent is infinite (a right angle).
  if (s > 1.9999 && s < 2.0001)
    lp->miter_check = 1000000.0f;
  else
    lp->miter_check = static_cast<float>(2 * std::sqrt(s - 1) / (s - 2));
  return 0;
}

float kr_currentmiterlimit(const kr_state* st) { return st->line_params->miter_limit; }

int kr_setdash(kr_state* st, const float* pattern, uint16_t count, double offset) {
  float total = 0;
  for (unsigned i = 0; i < count; i++) {
    if (!(pattern[i] >= 0)) return e_rangecheck;
    total += pattern[i];
  }
  kx_dash d{};
  d.offset = static_cast<float>(offset);
  d.init_ink_on = 1;
  if (count > 0) {
    if (!(total > 0) || !std::isfinite(total)) return e_rangecheck;
    if (count > (65525u - sizeof(kx_dash_block)) / sizeof(float)) return e_limitcheck;
    // Phase within one period, in single precision.  The pattern repeats
    // with alternating ink, so an odd number of elements makes the period
    // twice the total: [6] is 6 on, 6 off.
    unsigned steps = count % 2 ? 2u * count : count;
    float period = count % 2 ? 2 * total : total;
    float off = static_cast<float>(offset);
    float p = off - period * std::floor(off / period);
    if (!(p >= 0)) p = 0;  // cancellation with a huge offset
    // Find the element the phase falls in.  A phase at the end of an
    // element starts the next one; a zero-length element at the phase is
    // where the line starts (a dot with round caps).  Rounding may leave
    // the phase equal to the period: the walk then stops at the last element
    // with nothing left of it.
    int16_t ink = 1;
    unsigned index = 0, step = 0;
    while (step + 1 < steps && (p > pattern[index] || (p == pattern[index] && pattern[index] > 0))) {
      p -= pattern[index];
      index = index + 1 < count ? index + 1 : 0;
      ink ^= 1;
      step++;
    }
    p -= pattern[index];
    unsigned bytes = sizeof(kx_dash_block) + count * sizeof(float);
    auto* block = static_cast<kx_dash_block*>(st->alloc_proc(1, bytes, "dash pattern"));
    if (!block) return e_VMerror;
    block->refs = 1;
    block->count = count;
    float* copy = reinterpret_cast<float*>(block + 1);
    for (unsigned i = 0; i < count; i++) copy[i] = pattern[i];
    d.pattern = copy;
    d.block = block;
    d.count = count;
    d.init_ink_on = ink;
    d.init_index = static_cast<int16_t>(index);
    d.init_dist_left = p < 0 ? -p : 0.0f;
  }
  kx_dash_drop(&st->line_params->dash, st->free_proc);
  st->line_params->dash = d;
  return 0;
}

void kx_dash_hold(kx_dash* d) {
  if (d->block) d->block->refs++;
}

void kx_dash_drop(kx_dash* d, kr_free_proc free_proc) {
  kx_dash_block* b = d->block;
  if (b && --b->refs == 0)
    free_proc(b, 1, sizeof(kx_dash_block) + b->count * sizeof(float), "dash pattern");
  d->block = nullptr;
  d->pattern = nullptr;
  d->count = 0;
}

uint16_t kr_currentdash_length(const kr_state* st) { return st->line_params->dash.count; }

void kr_currentdash_pattern(const kr_state* st, float* out) {
  const kx_dash& d = st->line_params->dash;
  for (unsigned i = 0; i < d.count; i++) out[i] = d.pattern[i];
}

float kr_currentdash_offset(const kr_state* st) { return st->line_params->dash.offset; }

int kr_setflat(kr_state* st, double flatness) {
  if (!(flatness > 0.2))
    flatness = 0.2;
  else if (flatness > 100.0)
    flatness = 100.0;
  st->flatness = static_cast<float>(flatness);
  return 0;
}

float kr_currentflat(const kr_state* st) { return st->flatness; }
