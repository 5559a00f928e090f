// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_paint[];
const op_def op_defs_paint[] = {
    {"0eofill", nullptr},
    {"0erasepage", nullptr},
    {"0fill", nullptr},
    {"7colorimage", nullptr},
    {"5image", nullptr},
    {"5imagemask", nullptr},
    {"0stroke", nullptr},
        {nullptr, nullptr}};
