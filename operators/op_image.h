// The sampled-image operators and type1imagepath, which live in their own
// files and take their places in the painting and show tables.
#pragma once

#include "interp/ref.h"

struct kr_image_params;

int op_image(ref* op);
int op_imagemask(ref* op);
int op_colorimage(ref* op);
// Records the image continuations' operators (the painting table's
// initialization routine).
int image_ops_init(ref* op);

// An image whose operands (or dictionary entries) are read: what the
// start needs.
struct image_request {
  ref* first;          // the deepest operand
  int operands;        // how many to remove on success
  const ref* sources;  // the first data source (checked)
  int count;           // sources
  int width, height;
  const ref* matrix;   // the image matrix array
  int bits;            // bits per sample, or for a mask the invert flag
  int components;      // 1, 3, 4, -3, -4, or 0 for a mask
  const kr_image_params* params;  // the dictionary form's maps, or null
};
// Starts an image or a mask: estack_changed, 0 (nothing to draw) or an
// error with the operands in place.
int image_begin_image(const image_request& q);
int image_begin_mask(const image_request& q);
// A data source: a string or a readable file, or a procedure.
int image_check_source(const ref* r);
// The dictionary forms (op_image_dict.cpp); table is the colour table a
// colour job made for the image, or null.
int image_dict(ref* op, bool mask, const ref* table);

// bitmap width height wx wy ox oy output type1imagepath substring
int op_type1imagepath(ref* op);
