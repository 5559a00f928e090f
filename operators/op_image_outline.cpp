// type1imagepath: a bitmap turned into an outline charstring, so that
// programs can make outline characters (a Type 1 font) from bitmap ones.
#include "graphics/image_outline.h"
#include "interp/objutil.h"
#include "operators/op_gstate.h"
#include "operators/op_image.h"
#include "operators/op_support.h"

// bitmap width height wx wy ox oy output type1imagepath substring
int op_type1imagepath(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_WRITE(op);
  float v[4];  // wx wy ox oy
  KR_TRY(fetch_numbers(op - 1, 4, v));
  CHECK_TYPE(op - 5, t_integer);
  CHECK_TYPE(op - 6, t_integer);
  CHECK_TYPE(op - 7, t_string);
  CHECK_READ(op - 7);
  const int n = kr_bitmap_to_charstring(current_gstate(), r_bytes(op - 7), op[-7].size, r_int(op - 6),
                                        r_int(op - 5), v[0], v[1], v[2], v[3], r_bytes(op), op->size);
  if (n < 0) return n;
  op[-7] = *op;
  narrow(op - 7, static_cast<uint16_t>(n));
  pop_to(op, 7);
  return 0;
}
