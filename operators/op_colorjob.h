// Colour jobs: evaluating colours whose conversion runs PostScript
// procedures (an Indexed space's lookup procedure, the tint transform of a
// Separation or DeviceN space), one input after another, through a frame on
// the execution stack and never a recursive call of the interpreter.
//
// A job evaluates `count` inputs.  Each input is pushed onto the operand
// stack, the procedure runs, and the job's continuation takes its results:
//
//   input --[lookup procedure]--> base components --[tint transform]--> alternative components
//
// (either step may be absent), converts them to a colour and stores it:
// the RGB bytes of entry `next` of the table string, or the one colour of a
// setcolor.  After the last input the job's finish runs: it installs the
// Indexed space, the colour, or starts the image that needed the table.
//
// The procedures must leave exactly the number of results the space
// expects: fewer is stackunderflow, more is rangecheck, a non-number
// typecheck, each reported as the operator's that started the job.
#pragma once

#include <cstdint>

#include "interp/ref.h"
#include "operators/op_colorspace.h"

enum : uint8_t {
  job_finish_indexed,    // setcolorspace: install the Indexed space built
  job_finish_color,      // setcolor: install the colour
  job_finish_space_color,  // setcolorspace: the initial colour of a special space
  job_finish_image,      // image: start the image with the table
};

enum : uint8_t {
  job_input_index,    // the integer `next` (an Indexed lookup procedure)
  job_input_lookup,   // entry `next` of the lookup string, in the base space
  job_input_samples,  // image: the grid point `next` of the decode ranges
  job_input_comps,    // the colour given to setcolor
};

struct color_job_request {
  uint8_t finish;
  uint8_t input;
  bool is_pattern;      // the space is a Pattern space (space_cs its underlying)
  const ref* space;     // the space operand (kept alive), or null
  const ref* table;     // the result table (a string of count x 3 bytes), or null
  const ref* lookup;    // the lookup procedure or string, or null
  const ref* extra;     // the pattern dictionary, or the image dictionary
  const cspace* space_cs;  // the space being set or painted in
  const cspace* eval_cs;   // the space the inputs are evaluated in
  unsigned count;
  const float* comps;   // job_input_comps: the colour, eval_cs->ncomp values
  const float* dlo;     // job_input_samples: each component's decode range
  const float* dhi;
  unsigned grid;        // job_input_samples: points per component
};

// Pushes the frame and starts the first input: estack_changed, or an error
// (execstackoverflow, VMerror) with nothing pushed.
int color_job_start(const color_job_request& request);

// The finishes, in the files of the operators they belong to.  Each runs
// with the frame gone and returns what the operator returns.
int color_finish_indexed(const ref* space, const cspace& cs, bool is_pattern, const ref* table);
int color_finish_color(const ref* space, const cspace& cs, bool is_pattern, const ref* pattern, const float* comps,
                       const color* c);
int image_finish_table(ref* op, const ref* table);

// Records the continuations' owners (the colour operators' table).
void color_job_init();
