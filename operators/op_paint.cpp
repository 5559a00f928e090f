// Painting operators: each calls one painting operation of the graphics
// library on the current graphics state and passes its result on.  fill,
// eofill and stroke clear the current path when they succeed and keep it on
// a failure (the library does both).
//
// The sampled-image operators (image, imagemask, colorimage) live in
// op_image.cpp; their places are in this table.
#include "graphics/paint.h"
#include "operators/op_image.h"
#include "operators/op_gstate.h"
#include "operators/op_pattern.h"
#include "operators/op_support.h"

namespace {

int op_erasepage(ref*) {
  (void)kr_erasepage(current_gstate());
  return 0;
}

// A device may answer with a positive count; an operator's success is 0.
int result(int code) { return code < 0 ? code : 0; }

// A pattern colour gets its cell for the device first (pattern_paint_ready).
int op_fill(ref*) {
  if (const int ready = pattern_paint_ready(op_fill)) return ready;
  return result(kr_fill(current_gstate()));
}
int op_eofill(ref*) {
  if (const int ready = pattern_paint_ready(op_eofill)) return ready;
  return result(kr_eofill(current_gstate()));
}
int op_stroke(ref*) {
  if (const int ready = pattern_paint_ready(op_stroke)) return ready;
  return result(kr_stroke(current_gstate()));
}

}  // namespace

extern const op_def op_defs_paint[] = {
    {"0eofill", op_eofill},
    {"0erasepage", op_erasepage},
    {"0fill", op_fill},
    {"7colorimage", op_colorimage},
    {"5image", op_image},
    {"5imagemask", op_imagemask},
    {"0stroke", op_stroke},
    {nullptr, image_ops_init},
};
