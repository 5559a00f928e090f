// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_device[];
const op_def op_defs_device[] = {
    {"0copypage", nullptr},
    {"3copyscanlines", nullptr},
    {"0currentdevice", nullptr},
    {"1devicename", nullptr},
    {"1deviceparams", nullptr},
    {"0flushpage", nullptr},
    {"1getdevice", nullptr},
    {"4makedevice", nullptr},
    {"4makeimagedevice", nullptr},
    {"0nulldevice", nullptr},
    {"1setdevice", nullptr},
        {nullptr, nullptr}};
