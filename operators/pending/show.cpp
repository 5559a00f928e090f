// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"
#include "operators/op_image.h"

extern const op_def op_defs_show[];
const op_def op_defs_show[] = {
    {"3ashow", nullptr},
    {"6awidthshow", nullptr},
    {"2charpath", nullptr},
    {"2kshow", nullptr},
    {"3setcachedevice", nullptr},
    {"2setcharwidth", nullptr},
    {"1show", nullptr},
    {"1stringwidth", nullptr},
    {"1type1addpath", nullptr},
    {"8type1imagepath", op_type1imagepath},
    {"4widthshow", nullptr},
        {nullptr, nullptr}};
