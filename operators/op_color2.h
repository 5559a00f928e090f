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
