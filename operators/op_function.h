// Functions of shadings: FunctionType 0 (sampled), 2 (exponential) and 3
// (stitching), read from their dictionaries into records evaluated in C.
//
// Inputs are clipped to the Domain and outputs to the Range (when there is
// one); a result that is not a finite number (an exponent applied to a
// negative input, say) becomes the low end of the range, or 0.  Sampled
// functions interpolate linearly (Order 3 is taken as 1) between samples
// of 1, 2, 4, 8, 12, 16, 24 or 32 bits from a string DataSource.
//
// Bounds: at most function_max_inputs inputs and function_max_outputs
// outputs, stitching nested at most function_max_depth deep and at most
// function_max_parts functions in all ("limitcheck"); a sample table larger
// than its string, a Domain, Bounds or Encode of the wrong length or order,
// or numbers that are not finite are "rangecheck"; FunctionType 4 and
// other types are "rangecheck" too.
#pragma once

#include "interp/ref.h"

constexpr int function_max_inputs = 4;
constexpr int function_max_outputs = 8;
constexpr int function_max_depth = 8;
constexpr int function_max_parts = 256;

struct ps_function;

// The numbers of an array entry of dict: lo .. hi of them (else
// "rangecheck"), each finite ("rangecheck"), into out (*count gets how
// many when count is not null).  1 when the entry is missing and not
// required ("rangecheck" when it is).
int dict_numbers(const ref* dict, const char* key, double* out, int lo_count, int hi_count, int* count,
                 bool required);

// Reads a function dictionary of `inputs` inputs (-1: any): *outputs gets
// its number of outputs.  The record is malloc'd.
int function_build(const ref* dict, int inputs, ps_function** out, int* outputs);
void function_eval(const ps_function* f, const double* in, double* out);
void function_free(ps_function* f);

// A shading's Function entry: one function of `inputs` inputs and n
// outputs, or an array of n functions of one output each; n must be the
// colour space's component count ("rangecheck").
struct shading_function {
  int count;  // functions: 1, or n
  int outputs;
  ps_function* f[function_max_outputs];
};
int shading_function_build(const ref* entry, int inputs, int n, shading_function* out);
void shading_function_eval(const shading_function* s, const double* in, double* out);
void shading_function_free(shading_function* s);
