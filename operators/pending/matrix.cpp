// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_matrix[];
const op_def op_defs_matrix[] = {
    {"1concat", nullptr},
    {"2dtransform", nullptr},
    {"3concatmatrix", nullptr},
    {"1currentmatrix", nullptr},
    {"2idtransform", nullptr},
    {"2invertmatrix", nullptr},
    {"2itransform", nullptr},
    {"1rotate", nullptr},
    {"2scale", nullptr},
    {"1setmatrix", nullptr},
    {"2transform", nullptr},
    {"2translate", nullptr},
        {nullptr, nullptr}};
