// Functions of shadings (op_function.h): reading and evaluating.
//
// Sampled functions keep their samples decoded to doubles in [0, 1] (the
// sample over its largest value) and interpolate multilinearly over the
// 2^m corners of the cell around the encoded input.
#include "operators/op_function.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "interp/objutil.h"
#include "operators/op_colorspace.h"
#include "operators/op_support.h"

// Turns function dictionaries into trees of records and evaluates them on doubles. build reads the
// entries shared by the types and passes the record to the builder for its type; the stitching
// builder calls build again for its parts, with one build_state for the whole tree. Records start
// zeroed, so build can hand a half-filled one to free_parts on failure. eval clips the inputs,
// branches on the type, recurses into one part when stitching and clips the outputs. The
// shading_function calls at the end wrap one function of n outputs, or n functions of one output
// each.
struct ps_function {
  int type;
  int m, n;
  double domain[2 * function_max_inputs];
  bool has_range;
  double range[2 * function_max_outputs];
  // 0: sampled
  int size[function_max_inputs];
  double encode[2 * function_max_inputs];
  double decode[2 * function_max_outputs];
  double* samples;  // size[0] x ... x size[m-1] x n, first input fastest
  // 2: exponential
  double c0[function_max_outputs], c1[function_max_outputs], exponent;
  // 3: stitching
  int k;
  // Owned, k entries; an entry stays null until its part is built, which free_parts accepts.
  ps_function** parts;
  double* bounds;  // k - 1
  double* part_encode;  // 2 k
};

namespace {

// Counts the stitched parts of the whole tree, nested ones included; the outermost function is not
// counted.
struct build_state {
  int parts;
};

}  // namespace

int dict_numbers(const ref* dict, const char* key, double* out, int lo_count, int hi_count, int* count,
                 bool required) {
  ref* v;
  // A missing optional entry returns 1 with out and count untouched, so callers store the defaults
  // first and treat only negative results as errors.
  if (!dict_get_text(dict, key, &v)) return required ? e_rangecheck : 1;
  if (!r_is_array_like(v)) return e_typecheck;
  CHECK_READ(v);
  if (int(v->size) < lo_count || int(v->size) > hi_count) return e_rangecheck;
  for (unsigned i = 0; i < v->size; i++) {
    ref e;
    fetch_element_unchecked(v, i, &e);
    // Values pass through a float, so they have single precision even though they are stored as
    // doubles.
    float f;
    KR_TRY(fetch_real(&e, &f));
    if (!std::isfinite(f)) return e_rangecheck;
    out[i] = f;
  }
  if (count) *count = int(v->size);
  return 0;
}

namespace {

double clip(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;  // also NaN
  return v > hi ? hi : v;
}

// Frees a record and the parts below it. It works on partly built records: k is set before parts
// is allocated, the loop runs only when parts exists, and null pointers are harmless to free.
void free_parts(ps_function* f) {
  if (!f) return;
  if (f->parts)
    for (int i = 0; i < f->k; i++) free_parts(f->parts[i]);
  std::free(f->parts);
  std::free(f->bounds);
  std::free(f->part_encode);
  std::free(f->samples);
  std::free(f);
}

int build(const ref* dict, int inputs, int depth, build_state* bs, ps_function** out);

int build_sampled(const ref* dict, ps_function* f) {
  // The number of outputs comes from Range alone here; without it n would still be 0.
  if (!f->has_range) return e_rangecheck;
  int count;
  double sz[function_max_inputs];
  KR_TRY(dict_numbers(dict, "Size", sz, f->m, f->m, &count, true));
  uint64_t total = 1;
  for (int i = 0; i < f->m; i++) {
    if (sz[i] < 1 || sz[i] > 65535 || sz[i] != std::floor(sz[i])) return e_rangecheck;
    f->size[i] = int(sz[i]);
    total *= uint64_t(f->size[i]);
  }
  ref* v;
  if (!dict_get_text(dict, "BitsPerSample", &v)) return e_rangecheck;
  CHECK_TYPE(v, t_integer);
  const int bps = int(r_int(v));
  if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 12 && bps != 16 && bps != 24 && bps != 32)
    return e_rangecheck;
  // The default Encode maps the ends of the domain to the first and last sample: a size of 5 gives
  // 0 4. The call below overwrites it only when the entry exists.
  for (int i = 0; i < f->m; i++) f->encode[2 * i] = 0, f->encode[2 * i + 1] = f->size[i] - 1;
  int r = dict_numbers(dict, "Encode", f->encode, 2 * f->m, 2 * f->m, nullptr, false);
  if (r < 0) return r;
  for (int i = 0; i < 2 * f->n; i++) f->decode[i] = f->range[i];
  r = dict_numbers(dict, "Decode", f->decode, 2 * f->n, 2 * f->n, nullptr, false);
  if (r < 0) return r;
  if (!dict_get_text(dict, "DataSource", &v)) return e_rangecheck;
  CHECK_TYPE(v, t_string);
  CHECK_READ(v);
  const uint64_t values = total * uint64_t(f->n), bits = values * uint64_t(bps);
  if (bits > uint64_t(v->size) * 8) return e_rangecheck;
  f->samples = static_cast<double*>(std::malloc(size_t(values) * sizeof(double)));
  if (!f->samples) return e_VMerror;
  const uint8_t* data = r_bytes(v);
  const double max = std::ldexp(1.0, bps) - 1;
  uint64_t bit = 0;
  // Samples form one continuous bit string, high bit first, with no padding between rows. With 12
  // bits, bytes AB CD EF give ABC and then DEF. An 8-bit sample of 51 is stored as 51 / 255 = 0.2.
  for (uint64_t i = 0; i < values; i++, bit += uint64_t(bps)) {
    uint64_t s = 0;
    for (int b = 0; b < bps; b++) {
      const uint64_t at = bit + uint64_t(b);
      s = (s << 1) | ((data[at >> 3] >> (7 - (at & 7))) & 1);
    }
    f->samples[i] = double(s) / max;
  }
  return 0;
}

// C0 and C1 default to one number each, 0 and 1. The lengths must agree after defaulting, so a C1
// of three numbers without a C0 is a rangecheck. The length replaces the n that Range gave, and
// build compares the two afterwards.
int build_exponential(const ref* dict, ps_function* f) {
  if (f->m != 1) return e_rangecheck;
  int n0 = 1, n1 = 1;
  f->c0[0] = 0, f->c1[0] = 1;
  int r = dict_numbers(dict, "C0", f->c0, 1, function_max_outputs, &n0, false);
  if (r < 0) return r;
  r = dict_numbers(dict, "C1", f->c1, 1, function_max_outputs, &n1, false);
  if (r < 0) return r;
  if (n0 != n1) return e_rangecheck;
  f->n = n0;
  ref* v;
  if (!dict_get_text(dict, "N", &v)) return e_rangecheck;
  float e;
  KR_TRY(fetch_real(v, &e));
  if (!std::isfinite(e)) return e_rangecheck;
  f->exponent = e;
  if (f->has_range && f->n * 2 > function_max_outputs * 2) return e_rangecheck;
  return 0;
}

int build_stitching(const ref* dict, ps_function* f, int depth, build_state* bs) {
  if (f->m != 1) return e_rangecheck;
  ref* fns;
  if (!dict_get_text(dict, "Functions", &fns)) return e_rangecheck;
  if (!r_is_array_like(fns)) return e_typecheck;
  CHECK_READ(fns);
  const int k = int(fns->size);
  if (k < 1) return e_rangecheck;
  // Parts are charged before they are built, so nested stitching draws on the same allowance: 200
  // parts, one of which stitches 60 more, exceed 256.
  if (bs->parts + k > function_max_parts) return e_limitcheck;
  bs->parts += k;
  f->k = k;
  f->parts = static_cast<ps_function**>(std::calloc(size_t(k), sizeof(ps_function*)));
  // One slot more than the k - 1 bounds, so a single part does not ask for zero bytes, for which
  // calloc may return null and look like a memory failure.
  f->bounds = static_cast<double*>(std::calloc(size_t(k), sizeof(double)));
  f->part_encode = static_cast<double*>(std::calloc(size_t(2 * k), sizeof(double)));
  // Nothing is freed on the error returns here, because build owns f and releases it with whatever
  // it already holds.
  if (!f->parts || !f->bounds || !f->part_encode) return e_VMerror;
  int count = 0;
  KR_TRY(dict_numbers(dict, "Bounds", f->bounds, k - 1, k - 1, &count, true));
  KR_TRY(dict_numbers(dict, "Encode", f->part_encode, 2 * k, 2 * k, &count, true));
  // Equal neighbouring bounds are accepted; they make an empty interval that eval steps over.
  for (int i = 0; i < k - 1; i++) {
    if (f->bounds[i] < f->domain[0] || f->bounds[i] > f->domain[1]) return e_rangecheck;
    if (i > 0 && f->bounds[i] < f->bounds[i - 1]) return e_rangecheck;
  }
  for (int i = 0; i < k; i++) {
    ref e;
    fetch_element_unchecked(fns, unsigned(i), &e);
    CHECK_TYPE(&e, t_dict);
    KR_TRY(build(&e, 1, depth + 1, bs, &f->parts[i]));
    // The first part fixes the output count and the others must match it, since eval lets
    // whichever part it picks write straight into the caller's out.
    if (i == 0)
      f->n = f->parts[0]->n;
    else if (f->parts[i]->n != f->n)
      return e_rangecheck;
  }
  return 0;
}

// Errors before the record is allocated return directly; later ones are gathered in code so that
// the single exit below frees the record. *out stays null unless everything succeeded.
int build(const ref* dict, int inputs, int depth, build_state* bs, ps_function** out) {
  *out = nullptr;
  if (depth > function_max_depth) return e_limitcheck;
  CHECK_TYPE(dict, t_dict);
  CHECK_READ(dict);
  ref* t;
  if (!dict_get_text(dict, "FunctionType", &t)) return e_rangecheck;
  CHECK_TYPE(t, t_integer);
  auto* f = static_cast<ps_function*>(std::calloc(1, sizeof(ps_function)));
  if (!f) return e_VMerror;
  f->type = int(r_int(t));
  // m first holds the count of numbers in Domain, two per input, and is halved once it is known to
  // be even.
  int code = dict_numbers(dict, "Domain", f->domain, 2, 2 * function_max_inputs, &f->m, true);
  if (code >= 0 && (f->m % 2 || (inputs > 0 && f->m != 2 * inputs))) code = e_rangecheck;
  if (code >= 0) {
    f->m /= 2;
    for (int i = 0; i < f->m; i++)
      if (f->domain[2 * i] > f->domain[2 * i + 1]) code = e_rangecheck;
  }
  int range_count = 0;
  if (code >= 0) {
    const int r = dict_numbers(dict, "Range", f->range, 2, 2 * function_max_outputs, &range_count, false);
    if (r < 0) code = r;
    f->has_range = r == 0;
    if (f->has_range && range_count % 2) code = e_rangecheck;
    if (f->has_range) f->n = range_count / 2;
  }
  if (code >= 0) {
    switch (f->type) {
      case 0: code = build_sampled(dict, f); break;
      case 2: {
        // The builder overwrites n, so the count given by Range is kept to check that both agree.
        const int ranged = f->n;
        code = build_exponential(dict, f);
        if (code >= 0 && f->has_range && ranged != f->n) code = e_rangecheck;
        break;
      }
      case 3: {
        const int ranged = f->n;
        code = build_stitching(dict, f, depth, bs);
        if (code >= 0 && f->has_range && ranged != f->n) code = e_rangecheck;
        break;
      }
      default: code = e_rangecheck;
    }
  }
  if (code >= 0 && (f->n < 1 || f->n > function_max_outputs)) code = e_rangecheck;
  if (code < 0) {
    free_parts(f);
    return code;
  }
  *out = f;
  return 0;
}

void eval_sampled(const ps_function* f, const double* in, double* out) {
  int base[function_max_inputs];
  double frac[function_max_inputs];
  for (int i = 0; i < f->m; i++) {
    const double d0 = f->domain[2 * i], d1 = f->domain[2 * i + 1];
    const double x = clip(in[i], d0, d1);
    // Maps the input to a position among the samples: Domain 0 1, Encode 0 4 and x = 0.6 give e =
    // 2.4, so base 2 and fraction 0.4. A domain of zero width takes the low Encode value instead
    // of dividing by zero.
    double e = d1 > d0 ? f->encode[2 * i] + (x - d0) * (f->encode[2 * i + 1] - f->encode[2 * i]) / (d1 - d0)
                       : f->encode[2 * i];
    e = clip(e, 0, f->size[i] - 1);
    int b = int(std::floor(e));
    // Keeps base + 1 a valid sample: with size 5 and e = 4, the base becomes 3 and the fraction 1.
    if (b >= f->size[i] - 1) b = f->size[i] > 1 ? f->size[i] - 2 : 0;
    base[i] = b;
    frac[i] = f->size[i] > 1 ? e - b : 0;
  }
  for (int j = 0; j < f->n; j++) out[j] = 0;
  // Bit i of corner chooses the lower or upper neighbour along input i, and the weight is the
  // product of the fractions on the chosen sides.
  for (int corner = 0; corner < (1 << f->m); corner++) {
    double w = 1;
    size_t index = 0, stride = 1;
    for (int i = 0; i < f->m; i++) {
      const bool up = (corner >> i) & 1;
      // A single sample has no upper neighbour; the zero weight makes the check below skip this
      // corner before its unfinished index is used.
      if (up && f->size[i] == 1) {
        w = 0;
        break;
      }
      w *= up ? frac[i] : 1 - frac[i];
      // With sizes 3 x 2, position (1, 1) is 1 + 1 * 3 = 4; the index is multiplied by n only when
      // the samples are read.
      index += size_t(base[i] + (up ? 1 : 0)) * stride;
      stride *= size_t(f->size[i]);
    }
    if (w == 0) continue;
    for (int j = 0; j < f->n; j++) out[j] += w * f->samples[index * size_t(f->n) + size_t(j)];
  }
  for (int j = 0; j < f->n; j++) out[j] = f->decode[2 * j] + out[j] * (f->decode[2 * j + 1] - f->decode[2 * j]);
}

void eval(const ps_function* f, const double* in, double* out) {
  double x[function_max_inputs];
  for (int i = 0; i < f->m; i++) x[i] = clip(in[i], f->domain[2 * i], f->domain[2 * i + 1]);
  switch (f->type) {
    case 0: eval_sampled(f, x, out); break;
    case 2: {
      const double p = f->exponent == 1 ? x[0] : std::pow(x[0], f->exponent);
      for (int j = 0; j < f->n; j++) out[j] = f->c0[j] + p * (f->c1[j] - f->c0[j]);
      break;
    }
    case 3: {
      // A bound belongs to the interval above it: with Bounds 0.5, an input of exactly 0.5 selects
      // part 1.
      int i = 0;
      while (i < f->k - 1 && x[0] >= f->bounds[i]) i++;
      const double lo = i == 0 ? f->domain[0] : f->bounds[i - 1];
      const double hi = i == f->k - 1 ? f->domain[1] : f->bounds[i];
      const double e0 = f->part_encode[2 * i], e1 = f->part_encode[2 * i + 1];
      // With Domain 0 1, Bounds 0.5 and Encode 0 1 for part 1, x = 0.75 becomes t = 0.5. The last
      // interval is empty when its bound equals the domain's end; then t is e0.
      const double t = hi > lo ? e0 + (x[0] - lo) * (e1 - e0) / (hi - lo) : e0;
      eval(f->parts[i], &t, out);
      break;
    }
    default:
      for (int j = 0; j < f->n; j++) out[j] = 0;
  }
  for (int j = 0; j < f->n; j++) {
    const double lo = f->has_range ? f->range[2 * j] : -1e30, hi = f->has_range ? f->range[2 * j + 1] : 1e30;
    // Finiteness is tested before clipping, because clip alone would turn positive infinity into
    // the high end.
    out[j] = std::isfinite(out[j]) ? clip(out[j], lo, hi) : (f->has_range ? lo : 0);
  }
}

}  // namespace

int function_build(const ref* dict, int inputs, ps_function** out, int* outputs) {
  build_state bs{};
  // On failure this returns before *out is dereferenced, leaving *out null and *outputs unset.
  KR_TRY(build(dict, inputs, 0, &bs, out));
  *outputs = (*out)->n;
  return 0;
}

void function_eval(const ps_function* f, const double* in, double* out) { eval(f, in, out); }

void function_free(ps_function* f) { free_parts(f); }

int shading_function_build(const ref* entry, int inputs, int n, shading_function* out) {
  // A zero count lets shading_function_free run on the structure even after an early failure.
  memset(out, 0, sizeof *out);
  if (n < 1 || n > function_max_outputs) return e_rangecheck;
  if (r_has_type(entry, t_dict)) {
    int outputs;
    KR_TRY(function_build(entry, inputs, &out->f[0], &outputs));
    // Set before the output check, so that the free below releases the function just built.
    out->count = 1;
    out->outputs = outputs;
    if (outputs != n) {
      shading_function_free(out);
      return e_rangecheck;
    }
    return 0;
  }
  if (!r_is_array_like(entry)) return e_typecheck;
  CHECK_READ(entry);
  if (int(entry->size) != n) return e_rangecheck;
  out->outputs = n;
  for (int i = 0; i < n; i++) {
    ref e;
    fetch_element_unchecked(entry, unsigned(i), &e);
    int outputs;
    const int code = r_has_type(&e, t_dict) ? function_build(&e, inputs, &out->f[i], &outputs) : e_typecheck;
    if (code < 0 || outputs != 1) {
      shading_function_free(out);
      return code < 0 ? code : e_rangecheck;
    }
    out->count = i + 1;
  }
  return 0;
}

void shading_function_eval(const shading_function* s, const double* in, double* out) {
  if (s->count == 1 && s->outputs > 1) {
    function_eval(s->f[0], in, out);
    return;
  }
  // Each function here has one output, so function i writes only out[i].
  for (int i = 0; i < s->count; i++) function_eval(s->f[i], in, out + i);
}

void shading_function_free(shading_function* s) {
  for (int i = 0; i < s->count; i++) function_free(s->f[i]);
  // Clearing the count makes a second call do nothing.
  s->count = 0;
}
