// Call tracing: the switch -T<name>[:<result size>[:<format>]] reports every
// call of the named internal function on the standard output, with its
// caller and argument words, and every return with its result.
//
// The name leads through the map file KR.MAP, which the build writes beside
// the executable from the linker's symbols: "_" and the name in upper case is
// looked up there, the map address is relocated by the difference between
// main's actual address and the map's "_MAIN", and the function at that
// address is traced if a trace record covers it.  Records come from two
// places: the wrappers that the build generates for the graphics library's
// kr_ operations and the allocator (trace_call.h; one indirect jump each
// while its function is not traced), and the tracers of the device
// procedure slots (trace_device.cpp; they take the calls only while their
// slot is traced).
//
// Map addresses are image offsets written as two 16-bit halves, "SSSS:OOOO";
// a caller's address is printed the same way, so it can be found in the map.
#pragma once

#include <cstddef>
#include <cstdint>

struct trace_record {
  const char* name;          // the function's own name
  const void* entry;         // its address, matched against the map
  bool on;                   // calls are reported
  uint16_t result_size;      // bytes of the result to print
  const char* format;        // printf format over the argument words, or null
  uint32_t calls;            // calls reported so far
  void (*divert)();          // sends the function's calls to its tracer
};

// The argument words of one call: each argument's bytes, low word first, in
// argument order (as the arguments lay on a 16-bit stack).  Words past the
// capacity are dropped.  text_at marks the words where a `const char*`
// argument begins, the only ones a %s conversion prints as text.
struct trace_words {
  static constexpr unsigned capacity = 64;
  uint16_t word[capacity];
  unsigned count;
  uint64_t text_at;
};
void trace_put_bytes(trace_words* w, const void* bytes, size_t size, bool is_text);

// Called by main before anything else: main's own address (for the
// relocation) and the generated wrappers' records, null-terminated.
void trace_install(const void* main_address, trace_record* const* wrapped);
// The wrappers' records, in the program kr only (the build generates them).
extern trace_record* const trace_wrapped_functions[];

// -T and -Z switches (the whole argument).
void trace_switch(const char* arg);

// The printed lines of one call: trace_enter before it runs, trace_leave
// with the bytes of its result (null and 0 for none) after it.
void trace_enter(trace_record* rec, const void* caller, const trace_words* w);
void trace_leave(trace_record* rec, const void* result, size_t size);

// The argument words through a printf format.  Each conversion takes the
// words of its C type here: an int two (h, hh: one; l, ll, j, z, t: four),
// a double, %p and %s four (%hf, a float, two), %c one; %s prints text only
// where a `const char*` argument lies.  Words past the last argument read
// as 0.
// Appends to out (at most size - 1 bytes, always terminated); returns the
// length written.
size_t trace_format_words(const char* format, const trace_words* w, char* out, size_t size);

// The map file: calls visit(address, name) for every line in the map's
// format, in file order, until visit returns true.  -1 when the file cannot
// be opened, 1 when visit accepted a line, 0 otherwise.
using trace_map_visit = bool (*)(uint32_t address, const char* name, void* context);
int trace_map_scan(const char* path, trace_map_visit visit, void* context);

// Device procedures: the records of the slot tracers (null-terminated).
trace_record* const* trace_device_records();
