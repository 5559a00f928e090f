// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_compfont[];
const op_def op_defs_compfont[] = {
        {nullptr, nullptr}};
