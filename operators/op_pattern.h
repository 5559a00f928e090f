// Patterns as the colour operators see them.
#pragma once

#include <cstdint>

#include "interp/opdef.h"
#include "interp/ref.h"

// The handle of a pattern dictionary in the library's pattern colour: its
// serial number (with the top bit set) when makepattern made it, else the
// dictionary's VM offset; 0 for anything but a dictionary.
uint32_t pattern_handle_of(const ref* dict);

// After setcolor made a pattern the current colour: runs .patternrender on
// it (estack_changed), which records its cell or makes its shading for the
// device when that is still to do; 0 when there is nothing to run.
int pattern_schedule_render(const ref* pattern);

// Before a painting operator paints with the current colour: 0 when it can
// paint now.  A pattern colour whose cell (or shading) is missing for the
// current device (it left the cache, the device or screen changed since
// setcolor, its PaintProc failed) gets it made first: self, the operator,
// goes on the execution stack with .patternrender above it, and the
// operator runs again on the same operands (estack_changed).  A colour that
// only lost its hold on a source still cached is pointed at it again.
int pattern_paint_ready(op_proc self);
