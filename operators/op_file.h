// Routines of the file operators used by other modules.
#pragma once

#include "interp/ref.h"
#include "interp/stream.h"

// The file form of `token` (operand: a file).
int file_token(ref* op);
// Opens a file by name: 0, limitcheck, VMerror or undefinedfilename.
int file_open(const char* name, unsigned length, const char* mode, ref* out, stream** out_stream);
int file_close(const ref* file, stream* s);
// Opens a name along the library search path.
int open_on_search_path(const char* name, unsigned length, ref* out);
// Closes every file still open (at exit).
void file_shutdown();
// The standard output and error streams.
stream* std_out_stream();
stream* std_err_stream();
// Filter files: a zeroed record in VM for stream_filter_open, given back
// with file_free_record when the filter cannot be made, or entered among
// the open files by file_adopt_filter, which makes its file object.
stream* file_new_record();
void file_free_record(stream* s);
void file_adopt_filter(stream* s, ref* out);
// Reads bytes up to a line end: 1 line end found, 0 end of data, rangecheck.
int read_line_bytes(stream* s, uint8_t* buffer, unsigned size, unsigned* count);
