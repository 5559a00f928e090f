// Shadings as patterns and shfill see them.
#pragma once

#include <cstdint>

#include "interp/ref.h"

// Makes the source of a shading pattern (PatternType 2) for the current
// device and stores it in the pattern cache under handle: m maps the
// pattern's space to device space.  The errors of a malformed shading.
int shading_make_source(const ref* pattern, const double m[6], uint32_t handle);
