// The allocation-failure sweep: programs of every kind run with the n-th
// allocation failing (tests/alloc_sweep/sweep.cpp).
#pragma once

// A program of the sweep.  `text` runs on a started interpreter, on the
// sweep's 64 x 64 one-bit memory device (or on the pbm printer when
// `printer` is set), inside a save; it must leave one object, its digest
// (an integer or a string), on the operand stack.  `.sw_ink` (-- int)
// counts the memory device's black pixels.
struct sweep_program {
  const char* name;
  const char* text;
  bool printer;    // runs on the pbm printer
  bool bands;      // and its pages go through the command list
};

extern const sweep_program sweep_programs[];
extern const int sweep_program_count;
