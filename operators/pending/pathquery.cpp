// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_pathquery[];
const op_def op_defs_pathquery[] = {
    {"0clip", nullptr},
    {"0clippath", nullptr},
    {"0eoclip", nullptr},
    {"0flattenpath", nullptr},
    {"0initclip", nullptr},
    {"0pathbbox", nullptr},
    {"4pathforall", nullptr},
    {"0reversepath", nullptr},
    {"0strokepath", nullptr},
        {nullptr, nullptr}};
