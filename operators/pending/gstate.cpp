// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_gstate[];
const op_def op_defs_gstate[] = {
    {"0currentdash", nullptr},
    {"0currentflat", nullptr},
    {"0currentlinecap", nullptr},
    {"0currentlinejoin", nullptr},
    {"0currentlinewidth", nullptr},
    {"0currentmiterlimit", nullptr},
    {"0grestore", nullptr},
    {"0grestoreall", nullptr},
    {"0gsave", nullptr},
    {"0initgraphics", nullptr},
    {"2setdash", nullptr},
    {"1setflat", nullptr},
    {"1setlinecap", nullptr},
    {"1setlinejoin", nullptr},
    {"1setlinewidth", nullptr},
    {"1setmiterlimit", nullptr},
        {nullptr, nullptr}};
