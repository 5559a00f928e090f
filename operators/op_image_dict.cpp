// The dictionary forms of image and imagemask (ImageType 1).
//
// The dictionary gives Width, Height, ImageMatrix, DataSource (one source,
// or with MultipleDataSources true an array of one per component),
// BitsPerComponent (1, 2, 4, 8, 12 or 16; 1 for a mask) and Decode (two
// numbers per component; for a mask [0 1] paints the 0 samples, [1 0] the
// 1 samples); Interpolate is ignored.  The image is painted in the current
// colour space, through sample maps that the image machinery applies to
// each unpacked sample (graphics/image.h):
//
//   DeviceGray, RGB, CMYK, CIE-based   a decode table per component (none
//                                      for the identity)
//   Indexed                            each sample's index (decoded, rounded,
//                                      clamped to hival) looked up in the
//                                      space's table
//   Separation, DeviceN of 1           the tint transform run once per
//                                      sample value the depth can give
//   DeviceN of more                    the tint transform run on a grid of
//                                      points, interpolated between them
//
// Running the tint transform is a colour job (op_colorjob.h) that comes back
// here with its table; the dictionary stays on the operand stack meanwhile
// and is read again, so the table must still fit the space then.
// Missing entries are undefined, entries of the wrong type typecheck, values
// out of range (ImageType, BitsPerComponent, a Decode array's length, the
// number of sources) rangecheck, an image in a Pattern space rangecheck.
#include "graphics/image.h"
#include "operators/op_colorjob.h"
#include "operators/op_gstate.h"
#include "operators/op_image.h"
#include "operators/op_support.h"

#include "interp/objutil.h"

namespace {

constexpr int max_grid_entries = 4096;  // tint transform runs for a DeviceN image

int required(const ref* dict, const char* key, ref** v) { return dict_get_text(dict, key, v) ? 0 : e_undefined; }

int int_entry(const ref* dict, const char* key, int* out) {
  ref* v;
  KR_TRY(required(dict, key, &v));
  CHECK_TYPE(v, t_integer);
  *out = int(r_int(v));
  return 0;
}

struct dict_image {
  int width, height, bits, n;
  bool multi;
  bool decode_given;
  const ref* matrix;
  ref sources[cs_max_comps];
  float dlo[cs_max_comps], dhi[cs_max_comps];
};

// Reads and checks the entries; n is the number of components.
int read_dict(const ref* d, bool mask, int n, dict_image* im) {
  CHECK_READ(d);
  int type;
  KR_TRY(int_entry(d, "ImageType", &type));
  if (type != 1) return e_rangecheck;
  KR_TRY(int_entry(d, "Width", &im->width));
  KR_TRY(int_entry(d, "Height", &im->height));
  ref* v;
  KR_TRY(required(d, "ImageMatrix", &v));
  if (!r_is_array_like(v)) return e_typecheck;
  im->matrix = v;
  KR_TRY(int_entry(d, "BitsPerComponent", &im->bits));
  const int b = im->bits;
  if (mask ? b != 1 : b != 1 && b != 2 && b != 4 && b != 8 && b != 12 && b != 16) return e_rangecheck;
  im->multi = false;
  if (dict_get_text(d, "MultipleDataSources", &v)) {
    CHECK_TYPE(v, t_boolean);
    im->multi = r_bool(v) && n > 1;
  }
  KR_TRY(required(d, "DataSource", &v));
  im->n = n;
  if (im->multi) {
    if (!r_is_array_like(v) || r_is_executable(v)) return e_typecheck;
    CHECK_READ(v);
    if (v->size != n) return e_rangecheck;
    for (int i = 0; i < n; i++) fetch_element_unchecked(v, unsigned(i), &im->sources[i]);
  } else {
    im->sources[0] = *v;
  }
  for (int i = 0; i < (im->multi ? n : 1); i++) KR_TRY(image_check_source(&im->sources[i]));
  im->decode_given = dict_get_text(d, "Decode", &v);
  if (im->decode_given) {
    if (!r_is_array_like(v)) return e_typecheck;
    CHECK_READ(v);
    if (v->size != 2 * n) return e_rangecheck;
    for (int i = 0; i < 2 * n; i++) {
      ref e;
      fetch_element_unchecked(v, unsigned(i), &e);
      KR_TRY(fetch_real(&e, i % 2 ? &im->dhi[i / 2] : &im->dlo[i / 2]));
    }
  }
  return 0;
}

// The decoded value of unpacked sample u (0 .. 255) of component c.
double decoded(const dict_image& im, int c, unsigned u) {
  return im.dlo[c] + u / 255.0 * (double(im.dhi[c]) - im.dlo[c]);
}

uint8_t unit_byte(double x) {
  if (!(x > 0)) return 0;
  if (x >= 1) return 255;
  return static_cast<uint8_t>(x * 255 + 0.5);
}

// Device and CIE-based spaces: a decode table per component; false when
// every one is the identity.
bool device_decode(const dict_image& im, const cspace& cs, uint8_t (*decode)[256]) {
  bool identity = true;
  for (int c = 0; c < im.n; c++) {
    const double span = double(cs.hi[c]) - cs.lo[c];
    for (unsigned u = 0; u < 256; u++) {
      decode[c][u] = unit_byte(span > 0 ? (decoded(im, c, u) - cs.lo[c]) / span : 0);
      identity = identity && decode[c][u] == u;
    }
  }
  return !identity;
}

// Entry k of the table made for the levels sample u falls on.
const uint8_t* table_entry(const ref* table, unsigned levels, unsigned u) {
  const unsigned k = (u * (levels - 1) + 127) / 255;
  return r_bytes(table) + 3 * k;
}

// Points per component of a DeviceN image's grid: exact for depths that
// give few sample values, else as many as max_grid_entries allows.
unsigned grid_points(int n, int bits) {
  const unsigned levels = bits >= 8 ? 256u : 1u << bits;
  unsigned g = 2;
  for (;;) {
    unsigned next = g + 1, total = 1;
    for (int i = 0; i < n && total <= max_grid_entries; i++) total *= next;
    if (next > levels || next > 17 || total > max_grid_entries) return g;
    g = next;
  }
}

int start(ref* op, bool mask, const dict_image& im, const kr_image_params* params, bool invert) {
  image_request q{};
  q.first = op, q.operands = 1;
  q.sources = im.sources, q.count = im.multi ? im.n : 1;
  q.width = im.width, q.height = im.height, q.matrix = im.matrix;
  if (mask) {
    q.bits = invert ? 1 : 0;
    return image_begin_mask(q);
  }
  q.bits = im.bits;
  q.components = im.multi ? -im.n : im.n;
  q.params = params;
  return image_begin_image(q);
}

// Runs the tint transform over the levels or grid the image needs; the
// job's finish comes back to image_dict with the table.
int tint_job(const dict_image& im, const cspace& cs, unsigned points, unsigned count, ref* dict) {
  ref table;
  KR_TRY(cspace_new_string(count * 3, &table));
  color_job_request request{};
  request.finish = job_finish_image;
  request.input = job_input_samples;
  request.table = &table;
  request.extra = dict;
  request.space_cs = &cs;
  request.eval_cs = &cs;
  request.count = count;
  request.dlo = im.dlo;
  request.dhi = im.dhi;
  request.grid = points;
  return color_job_start(request);
}

}  // namespace

int image_dict(ref* op, bool mask, const ref* table) {
  const color_state* s = &current_gstate_refs()->color2;
  const cspace& cs = s->cs;
  if (!mask && s->is_pattern) return e_rangecheck;
  const int n = mask ? 1 : cs.ncomp;
  dict_image im;
  KR_TRY(read_dict(op, mask, n, &im));
  if (!im.decode_given) {
    // The default: each component's range, for Indexed 0 .. 2^bits - 1.
    for (int c = 0; c < n; c++) im.dlo[c] = mask ? 0 : cs.lo[c], im.dhi[c] = mask ? 1 : cs.hi[c];
    if (!mask && cs.family == cs_indexed) im.dhi[0] = float((1u << im.bits) - 1);
  }
  if (mask) return start(op, true, im, nullptr, im.dlo[0] > im.dhi[0]);
  kr_image_params p{};
  p.bits = im.bits;
  p.components = im.multi ? -n : n;
  uint8_t lookup[256][3];
  uint8_t decode[4][256];
  uint8_t grid[max_grid_entries * 3];
  switch (cs.family) {
    case cs_indexed:
      if (!r_has_type(&cs.table, t_string) || cs.table.size < 3 * (cs.hival + 1u)) return e_rangecheck;
      for (unsigned u = 0; u < 256; u++) {
        double x = decoded(im, 0, u) + 0.5;
        if (!(x >= 0)) x = 0;
        if (x > cs.hival) x = cs.hival;
        const uint8_t* rgb = r_bytes(&cs.table) + 3 * unsigned(x);
        for (int k = 0; k < 3; k++) lookup[u][k] = rgb[k];
      }
      p.lookup = lookup;
      break;
    case cs_separation:
    case cs_devicen: {
      const unsigned levels = im.bits >= 8 ? 256u : 1u << im.bits;
      const unsigned points = n == 1 ? levels : grid_points(n, im.bits);
      unsigned count = 1;
      for (int i = 0; i < n; i++) count *= points;
      if (!table) return tint_job(im, cs, points, count, op);
      if (table->size != count * 3) return e_rangecheck;  // the space changed meanwhile
      if (n == 1) {
        for (unsigned u = 0; u < 256; u++)
          for (int k = 0; k < 3; k++) lookup[u][k] = table_entry(table, levels, u)[k];
        p.lookup = lookup;
      } else {
        for (unsigned i = 0; i < count * 3; i++) grid[i] = r_bytes(table)[i];
        p.grid = grid;
        p.grid_points = int(points);
      }
      break;
    }
    default:
      if (n == 1) {
        if (device_decode(im, cs, decode)) {
          for (unsigned u = 0; u < 256; u++) {
            color c;
            const double d = decode[0][u] / 255.0;
            cspace_unit_color(cs.family, &d, &c);
            color_rgb_bytes(&c, lookup[u]);
          }
          p.lookup = lookup;
        }
      } else if (device_decode(im, cs, decode)) {
        p.decode = decode;
      }
  }
  return start(op, false, im, &p, false);
}

int image_finish_table(ref* op, const ref* table) {
  if (op < os_base || !r_has_type(op, t_dict)) return e_typecheck;
  return image_dict(op, false, table);
}
