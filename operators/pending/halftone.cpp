// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_halftone[];
const op_def op_defs_halftone[] = {
    {"0currenthalftonephase", nullptr},
    {"0currentscreen", nullptr},
    {"2sethalftonephase", nullptr},
    {"3setscreen", nullptr},
        {nullptr, nullptr}};
