// The sampled-image operators and type1imagepath, which live in their own
// files and take their places in the painting and show tables.
#pragma once

#include "interp/ref.h"

int op_image(ref* op);
int op_imagemask(ref* op);
int op_colorimage(ref* op);
// Records the image continuations' operators (the painting table's
// initialization routine).
int image_ops_init(ref* op);

// bitmap width height wx wy ox oy output type1imagepath substring
int op_type1imagepath(ref* op);
