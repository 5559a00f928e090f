// Call tracing: the -T and -Z switches and the lines printed for each call.
//
// The first -T reads the map beside the executable to find "_MAIN" and with
// it the relocation from map addresses to this run's addresses.  Every -T
// then looks its symbol up in the map from the start and takes the first
// entry of that name whose relocated address is the entry of a trace record
// (the map may hold several functions of one name: local functions of
// different files).
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/trace.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/stream.h"
#include "operators/op_file.h"
#include "platform/kp.h"

namespace {

const void* main_address;
trace_record* const* wrapped_records;
bool map_read;
intptr_t relocation;  // this run's address minus the map's

std::string map_path() {
  std::string dir = kp_executable_dir();
  return dir.empty() ? std::string("KR.MAP") : dir + "/KR.MAP";
}

bool find_main(uint32_t address, const char* name, void* context) {
  if (strcmp(name, "_MAIN") != 0) return false;
  *static_cast<uint32_t*>(context) = address;
  return true;
}

bool read_map() {
  uint32_t map_main = 0;
  std::string path = map_path();
  if (!main_address || trace_map_scan(path.c_str(), find_main, &map_main) != 1) {
    printf("Map file %s is apparently missing or malformed\n", path.c_str());
    return false;
  }
  relocation = reinterpret_cast<intptr_t>(main_address) - static_cast<intptr_t>(map_main);
  map_read = true;
  printf("[T]main = %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(main_address)));
  return true;
}

trace_record* record_at(const void* address) {
  for (trace_record* const* list : {wrapped_records, trace_device_records()}) {
    for (trace_record* const* r = list; r && *r; r++)
      if ((*r)->entry == address) return *r;
  }
  return nullptr;
}

struct lookup {
  const char* symbol;
  trace_record* found;
};

bool find_record(uint32_t address, const char* name, void* context) {
  auto* l = static_cast<lookup*>(context);
  if (strcmp(name, l->symbol) != 0) return false;
  l->found = record_at(reinterpret_cast<const void*>(static_cast<intptr_t>(address) + relocation));
  return l->found != nullptr;
}

// The text of -T after the letter: name[:result size[:format]].
void trace_name(const char* text) {
  const char* colon = strchr(text, ':');
  size_t length = colon ? static_cast<size_t>(colon - text) : strlen(text);
  unsigned result_size = 0;
  const char* format = nullptr;
  if (colon) {
    unsigned long size = strtoul(colon + 1, nullptr, 10);
    result_size = size > 64 ? 64 : static_cast<unsigned>(size);  // the words a line can show
    if (const char* second = strchr(colon + 1, ':')) format = second + 1;
  }
  // The symbol: "_" and the name in upper case.
  char* symbol = length < 0xfff0 ? static_cast<char*>(heap_alloc(static_cast<unsigned>(length + 2), 1, "-T switch"))
                                 : nullptr;
  if (!symbol) {
    printf("_%.*s not found\n", static_cast<int>(length), text);
    return;
  }
  symbol[0] = '_';
  for (size_t i = 0; i < length; i++) symbol[i + 1] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
  symbol[length + 1] = 0;
  lookup l{symbol, nullptr};
  std::string path = map_path();
  int scanned = trace_map_scan(path.c_str(), find_record, &l);
  if (scanned < 0) {
    printf("Map file %s is apparently missing or malformed\n", path.c_str());
  } else if (!l.found) {
    printf("%s not found\n", symbol);
  } else {
    l.found->result_size = static_cast<uint16_t>(result_size);
    l.found->format = format;
    if (!l.found->on && l.found->divert) l.found->divert();
    l.found->on = true;
  }
  heap_free(symbol, static_cast<unsigned>(length + 2), 1, "-T switch");
}

// What PostScript has written to its standard output comes before a trace
// line.
void flush_postscript_output() {
  if (!init_stage2_done()) return;
  if (stream* s = std_out_stream()) s->procs->flush(s);
}

}  // namespace

void trace_install(const void* main_entry, trace_record* const* wrapped) {
  main_address = main_entry;
  wrapped_records = wrapped;
}

void trace_switch(const char* arg) {
  if (arg[1] == 'Z') {
    printf("Not a debugging configuration, -Z switch ignored\n");
    return;
  }
  if (!map_read && !read_map()) return;
  trace_name(arg + 2);
}

void trace_put_bytes(trace_words* w, const void* bytes, size_t size, bool is_text) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (is_text && w->count < trace_words::capacity) w->text_at |= uint64_t(1) << w->count;
  for (size_t i = 0; i < size && w->count < trace_words::capacity; i += 2) {
    uint16_t low = b[i];
    uint16_t high = i + 1 < size ? b[i + 1] : 0;
    w->word[w->count++] = static_cast<uint16_t>(low | high << 8);
  }
}

void trace_enter(trace_record* rec, const void* caller, const trace_words* w) {
  rec->calls++;
  flush_postscript_output();
  uintptr_t at = reinterpret_cast<uintptr_t>(caller) - static_cast<uintptr_t>(relocation);
  printf("%s called from %lx:%x with ", rec->name, static_cast<unsigned long>(at >> 16),
         static_cast<unsigned>(at & 0xFFFF));
  if (rec->format) {
    char text[512];
    trace_format_words(rec->format, w, text, sizeof text);
    fputs(text, stdout);
  } else {
    for (unsigned i = 0; i < w->count; i++) printf("%5x", w->word[i]);
  }
  putchar('\n');
  fflush(stdout);
}

// The result as the bytes of the function's result, zero beyond them.
void trace_leave(trace_record* rec, const void* result, size_t size) {
  uint8_t bytes[64] = {};
  if (result) memcpy(bytes, result, size < sizeof bytes ? size : sizeof bytes);
  flush_postscript_output();
  printf("%s returns", rec->name);
  unsigned n = rec->result_size;
  if (n > 0 && n <= 4) {
    uint32_t value = 0;
    for (unsigned i = n; i-- > 0;) value = value << 8 | bytes[i];
    if (n <= 2)
      printf(" %x", static_cast<unsigned>(value));
    else
      printf(" %lx", static_cast<unsigned long>(value));
  } else if (n > 4) {
    printf(" (struct)");
    for (unsigned i = 0; i < n; i += 2) printf("%5x", static_cast<unsigned>(bytes[i] | bytes[i + 1] << 8));
  }
  putchar('\n');
  fflush(stdout);
}
