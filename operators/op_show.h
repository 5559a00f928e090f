// The show frame of op_show.cpp, for the show operators of other files.
//
// An operator pushes a frame, initialises its show state with one of the
// fonts/show.h initialisers and starts it; when the initialiser fails it
// abandons the frame instead (which returns the failure).
#pragma once

#include "interp/ref.h"

struct show_state;

// Checks the string (s may be null: glyphshow has none) and pushes a frame
// whose show state the caller initialises.
int show_frame_push(const ref* s, show_state** out);
// The frame's procedure slot (the kshow and cshow procedure, glyphshow's
// name).
ref* show_frame_proc();
// The frame owns a block of numbers (num_array_read's) and releases it.
void show_frame_own_numbers(float* numbers);
// Removes the frame just pushed; returns code.
int show_frame_abandon(int code);
// Pops the operands and runs the show.
int show_frame_start(ref* op, int operands);
