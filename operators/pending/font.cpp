// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_font[];
const op_def op_defs_font[] = {
    {"0currentfont", nullptr},
    {"2makefont", nullptr},
    {"2scalefont", nullptr},
    {"1setfont", nullptr},
    {"0cachestatus", nullptr},
    {"1setcachelimit", nullptr},
    {"1setcacheparams", nullptr},
    {"0currentcacheparams", nullptr},
        {nullptr, nullptr}};
