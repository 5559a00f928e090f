// Operator names of a module that is not part of this build yet: they keep
// their indices and stay undefined.  Delete this file when the module exists.
#include "interp/opdef.h"

extern const op_def op_defs_path[];
const op_def op_defs_path[] = {
    {"5arc", nullptr},
    {"5arcn", nullptr},
    {"5arct", nullptr},
    {"5arcto", nullptr},
    {"0closepath", nullptr},
    {"0currentpoint", nullptr},
    {"6curveto", nullptr},
    {"2lineto", nullptr},
    {"2moveto", nullptr},
    {"0newpath", nullptr},
    {"6rcurveto", nullptr},
    {"2rlineto", nullptr},
    {"2rmoveto", nullptr},
        {nullptr, nullptr}};
