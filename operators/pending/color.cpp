// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_color[];
const op_def op_defs_color[] = {
    {"0.currentcolorspace", nullptr},
    {"0currentcolortransfer", nullptr},
    {"0currentgray", nullptr},
    {"0currentgscolor", nullptr},
    {"0currenthsbcolor", nullptr},
    {"0currentrgbcolor", nullptr},
    {"0currenttransfer", nullptr},
    {"4setcolortransfer", nullptr},
    {"1setgray", nullptr},
    {"1setgscolor", nullptr},
    {"3sethsbcolor", nullptr},
    {"3setrgbcolor", nullptr},
    {"1settransfer", nullptr},
        {nullptr, nullptr}};
