// Whole images fed in one call: for callers that hold all the data (the
// character cache draws a cached bitmap that the clip cuts this way).
#include "graphics/gstate.h"
#include "graphics/image.h"
#include "interp/errors.h"

namespace {

// Feeds the planes one after another and releases the buffer whatever
// happens; each plane is height x plane_bytes bytes.
int feed(image_state* is, const uint8_t* data, unsigned planes, uint32_t plane_bytes) {
  int code = 0;
  for (unsigned i = 0; i < planes && code == 0; i++) code = kr_image_next(is, data + size_t(i) * plane_bytes, plane_bytes);
  kr_image_release(is);
  return code < 0 ? code : 0;
}

}  // namespace

int kr_colorimage(kr_state* st, int width, int height, int bits, int components, const matrix* m,
                  const uint8_t* data) {
  image_state is;
  KR_TRY(kr_image_init(&is, st, width, height, bits, components, m));
  if (height == 0) return 0;
  return feed(&is, data, is.planes, uint32_t(is.height) * is.bytes_per_row);
}

int kr_image(kr_state* st, int width, int height, int bits, const matrix* m, const uint8_t* data) {
  return kr_colorimage(st, width, height, bits, 1, m, data);
}

int kr_imagemask(kr_state* st, int width, int height, bool invert, const matrix* m, const uint8_t* data,
                 bool cache_flag) {
  image_state is;
  KR_TRY(kr_imagemask_init(&is, st, width, height, invert, m, cache_flag));
  if (height == 0) return 0;
  return feed(&is, data, 1, uint32_t(is.height) * is.bytes_per_row);
}
