// What the Level 1 colour operators share with the Level 2 ones.
#pragma once

#include <cstdint>

// A Level 1 setter (setgray, setrgbcolor, sethsbcolor, setgscolor) has set
// a colour of a device family: the colour space becomes that family.
void color2_device_space(uint8_t family);
// The current colour's components mapped onto 0 .. 1, when it was set in a
// device or CIE-based space by a Level 2 operator (setcolor, setcmykcolor,
// setcolorspace): d gets them, family their device family (cs_gray, cs_rgb,
// cs_cmyk).  False otherwise.
bool color2_unit_comps(double* d, uint8_t* family);
// The pattern dictionary of the current colour when it is a pattern colour
// (set by setcolor in a Pattern space and still current), else null (also
// for the initial null pattern).  The library's colour is then a pattern
// colour (kr_color_is_pattern) whose handle (kr_currentpattern) is the
// dictionary's VM offset; for an uncoloured pattern (PaintType 2) its red,
// green and blue are the underlying colour, and color2.comps hold that
// colour's components in color2.cs, the underlying space.
struct ref;
const ref* color2_current_pattern();
