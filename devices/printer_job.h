// What an open printer holds, kept on the heap apart from the device record
// (which may live in VM and be given back by a restore while the device is
// still open): its buffers, the command list's scratch file and the stream
// its pages go to.  Every job is on one list, so that whatever is left open
// is closed when kr ends.
#pragma once

#include <cstdio>

#include "devices/printer.h"

constexpr size_t printer_name_size = 4096;

enum printer_output_kind : uint16_t {
  output_scratch,  // no output given: each page in a scratch file of its own
  output_file,     // one file for every page
  output_pattern,  // one file per page, named by a page-number pattern
  output_stdout,   // "-"
  output_pipe,     // "|command"
};

struct printer_job {
  printer_job* next;
  uint8_t* buffer;            // the command list's buffer or the page bitmap
  uint32_t buffer_size;
  FILE* scratch;              // the command list's scratch file
  int scratch_slot;           // its entry among the files deleted at exit
  char scratch_name[printer_name_size];
  printer_output_kind kind;
  uint16_t one_page_per_file; // later pages of a single file go to numbered names
  FILE* out;                  // the stream of output_file, output_stdout, output_pipe
  int pipe_failed;            // a write to the pipe failed
  FILE* page;                 // the current page's own file (pattern, scratch, numbered)
  int page_slot;
  char destination[printer_name_size];       // the output as given
  char page_name[printer_name_size];  // the current page's own file
};

// A new job on the list (client "printer job"), or null.
printer_job* printer_job_new();
// Closes and deletes what the job holds and takes it off the list; 0, or
// "ioerror" when the output could not be completed (with a message).
int printer_job_end(printer_job* job);

// Gives back the page route's buffer and the command list's scratch file,
// keeping the output and everything else.
void printer_job_release_route(printer_job* job);

// Opens the output for the pages: the stream now for a file, "-" or a pipe;
// nothing yet for scratch files and patterns.  destination is null or empty for
// scratch files.  "ioerror" with a message when it cannot be opened.
int printer_job_open_output(printer_job* job, const char* destination, bool one_page_per_file);
// Closes the output stream (waiting for a pipe's command), after which
// pages go to scratch files: 0, or "ioerror" with a message when the output
// could not be completed.
int printer_job_close_output(printer_job* job);
// The stream for page n (from 1): the output stream, or a new file for the
// page (registered for deletion until the page is complete).
int printer_job_begin_page(printer_job* job, unsigned page, const char* suffix, FILE** out);
// Completes the page after the driver returned `code` (with errno `err`):
// flushes (or closes) its stream; a stream that failed is reported and
// makes the page an "ioerror", and a page file that could not be completed
// is deleted.  Reports a kept scratch page with `kept_message`.  The final
// code.
int printer_job_end_page(printer_job* job, int code, int err, const char* kept_message);
