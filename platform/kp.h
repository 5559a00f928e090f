// Platform services: the few operations that depend on the operating system.
// Everything else in kr reaches the system only through the standard library.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Start-up hook: installs the numeric-exception handler.
void kp_init();

// Current date and time as a day count and the milliseconds since midnight.
// Only differences of clock values are meaningful.
void kp_get_clock(int32_t out[2]);

// Absolute file names begin with "/".
bool kp_file_name_is_absolute(const char* name, unsigned length);

// The text to put between a directory prefix and a file name: empty when the
// prefix already ends with "/", else "/".
const char* kp_file_name_concat_string(const char* prefix, unsigned length);

// The folder holding the running executable (empty when it cannot be told).
const char* kp_executable_dir();

// The folder holding kr's PostScript resources (kr_init.ps): "lib" beside the
// executable in the build tree, or "../share/kr" relative to an installed
// one.  Returns an empty string when neither exists.
const char* kp_library_dir();

// File enumeration over a wildcard pattern (the rules of kp_pattern_match
// applied to the name part, ordinary files only).  A pattern may carry a directory part, which is kept
// in front of every name returned.
using kp_alloc_proc = void* (*)(unsigned count, unsigned size, const char* client);
using kp_free_proc = void (*)(void* block, unsigned count, unsigned size, const char* client);
struct kp_enumeration;

// Starts an enumeration, or returns null when memory runs out.
kp_enumeration* kp_enumerate_files_init(const char* pattern, unsigned length,
                                        kp_alloc_proc alloc, kp_free_proc release);
// Copies the next matching name into buffer and returns its length.  A name
// longer than size is not copied; its length (greater than size) is returned.
// Returns -1 when there is none left, and the enumeration is then released.
int kp_enumerate_files_next(kp_enumeration* e, char* buffer, unsigned size);
void kp_enumerate_files_close(kp_enumeration* e);

// The wildcard matcher of the enumeration and of stringmatch: "*", "?" and
// backslash escapes; a pattern matches every text that begins with a match
// of it, and a backslash that ends the pattern matches what follows.
bool kp_pattern_match(const uint8_t* text, unsigned length, const uint8_t* pattern, unsigned plength);

// Files to delete however the program ends: at exit (a normal end, quit, an
// error or a fatal exit alike: the registry runs from atexit) and when
// SIGTERM, SIGHUP or SIGINT ends the process.  The signal handlers are
// installed with the first registration; a signal that is ignored stays
// ignored, and SIGINT is taken only while nobody else has a handler for it.
// A module that wants SIGINT for itself (to interrupt a program) simply
// installs its handler: files still go when the program ends through exit.
// kp_remove_registered_files may be called from a signal handler.

// Registers a file for deletion; its slot, or -1 when the registry is full
// or the name too long.
int kp_remove_at_exit(const char* path);
// The file in the slot is no longer deleted (its owner kept or removed it).
void kp_keep_file(int slot);
// Deletes every registered file now and empties the registry.
void kp_remove_registered_files();
// A new file for this process alone: "_temp_XXXXXX" followed by the suffix,
// in the folder named by TMPDIR, else the system's temporary folder,
// created exclusively (mode 0600) with a random, unguessable name, opened
// for reading and writing ("w+b") and registered for deletion (its slot in
// *slot).  The name is stored in path.  Null when it cannot be made (errno
// says why; a name longer than size is ENAMETOOLONG).
FILE* kp_open_scratch_file(const char* suffix, char* path, size_t size, int* slot);
// Empties a file open for writing and puts its position at the start:
// 0, or -1 (errno says why).
int kp_truncate_file(FILE* f);

// The request to stop the running program (Ctrl-C at the prompt: the
// interpreter's SIGINT handler sets it, interp/interrupt.h).  It lives here
// so that the long loops of the graphics library and the devices (a fill's
// sweep, a stroke, an image's rows, a command list's playback) can look at
// it without the interpreter: they end with the error "interrupt", taking
// the request so that it is reported once.
extern volatile sig_atomic_t kp_interrupt_flag;
// True once for each request, which it clears.
inline bool kp_interrupt_take() {
  if (!kp_interrupt_flag) return false;
  kp_interrupt_flag = 0;
  return true;
}
