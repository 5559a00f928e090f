// The program's life: the two lazy start-up stages, running texts, the error
// report, the library search path and the orderly exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug.h"
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/names.h"
#include "interp/opdef.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "operators/op_file.h"
#include "platform/kp.h"
#include "platform/kp_safe.h"

int user_errors = 1;
program_hooks kr_hooks;


namespace {

bool stage1_done;
bool stage2_done;
bool started;  // the initialization file ran to its end
exit_hook exit_diversion;
unsigned chunk_size = 20000;

// The search list: -I prefixes, then KR_LIB, then the library folder that
// ships with kr; null-terminated.  Texts live in the C++ heap: the list is
// set up before, and must survive, the arena's lifetime.
const char* prefixes[64];
int prefix_count;
const char* search_list[64 + 3];

void rebuild_search_list() {
  int n = 0;
  for (int i = 0; i < prefix_count; i++) search_list[n++] = prefixes[i];
  if (const char* env = getenv("KR_LIB")) search_list[n++] = env;
  search_list[n++] = kp_library_dir();
  search_list[n] = nullptr;
  // Safe mode lets programs read the library.
  for (int i = 0; i < n; i++) kp_safe_allow_dir_list(search_list[i]);
}

}  // namespace

void set_program_exit_hook(exit_hook hook) { exit_diversion = hook; }

// What programs wrote to %stdout and %stderr and is still in those streams'
// buffers reaches the standard output and error.
static void flush_standard_streams() {
  if (!stage2_done) return;
  if (stream* s = std_out_stream()) s->procs->flush(s);
  if (stream* s = std_err_stream()) s->procs->flush(s);
}

void program_exit(int code) {
  // Start-up that failed for want of memory says so (besides the message
  // of the step that failed).
  if (code != 0 && !started && (heap_failures() || alloc_failures()))
    fprintf(stderr, "kr: not enough memory to start (-dMAXMEMORY= gives kr more)\n");
  flush_standard_streams();
  if (stage2_done) {
    file_shutdown();
    frame_owned_release_all();
  }
  fflush(stdout);
  if (code != 0) fflush(stderr);
  if (kr_hooks.close_devices) kr_hooks.close_devices();
  heap_free_all();
  if (exit_diversion) exit_diversion(code);
  exit(code);
}

const char* const* library_search_list() {
  if (!search_list[0]) rebuild_search_list();
  return search_list;
}

void library_add_prefix(const char* prefix) {
  if (prefix_count < 64) prefixes[prefix_count++] = prefix;
  rebuild_search_list();
}

void set_chunk_size(unsigned bytes) {
  if (!stage1_done) chunk_size = bytes;
}

bool init_stage1_done() { return stage1_done; }
bool init_stage2_done() { return stage2_done; }

void init_stage1() {
  if (stage1_done) return;
  stage1_done = true;
  alloc_init(heap_alloc, heap_free, chunk_size);
  if (name_init() < 0 || obj_init() < 0 || scanner_init() < 0) {
    fprintf(stderr, "%s(%d): ", "kr", 120);
    fprintf(stderr, "Out of memory!\n");
    program_exit(1);
  }
}

void init_stage2() {
  if (stage2_done) return;
  init_stage1();
  stage2_done = true;
  if (kr_hooks.graphics_init) kr_hooks.graphics_init();
  op_tables_init();
  exec_stacks_init(1);
  op_init();
  ref file;
  static const char init_name[] = "kr_init.ps";
  if (open_on_search_path(init_name, sizeof init_name - 1, &file) < 0) {
    fprintf(stderr, "Can't find initialization file %s\n", init_name);
    program_exit(1);
  }
  file.type_attrs |= a_executable | a_execute;
  const unsigned long uncaught = exec_uncaught_errors();
  int code = exec_object(&file, user_errors);
  if (code < 0) {
    print_error_report(code);
    program_exit(1);
  }
  // The file is closed when it was read to its end.  One that is still open
  // was abandoned by an error that its handler reported, and one that no
  // stopped caught left a definition out (the top level goes on with the
  // next statement): either way an interpreter half set up is no use.
  if (vm_ptr<stream>(file.value)->bsize != 0 || exec_uncaught_errors() != uncaught) {
    fprintf(stderr, "kr: the initialization file %s did not run to its end without errors\n", init_name);
    program_exit(1);
  }
  started = true;
}

void print_error_report(int code) {
  flush_standard_streams();
  fflush(stdout);
  fprintf(stderr, "\nUnexpected interpreter error %d!\nError object: ", code);
  debug_print_ref(&error_object);
  fprintf(stderr, "\n");
  debug_dump_refs(os_base, os_top + 1, "Operand stack");
  debug_dump_refs(es_base, es_top + 1, "Execution stack");
}

void execute_text(const char* text) {
  size_t n = strlen(text);
  if (n > 0xffff) {
    fprintf(stderr, "%s(%d): ", "kr", 150);
    fprintf(stderr, "command text too long\n");
    program_exit(1);
  }
  // The text must lie in the arena for a ref to reach it.
  char* copy = static_cast<char*>(heap_alloc(static_cast<unsigned>(n + 1), 1, "execute_text"));
  if (!copy) {
    fprintf(stderr, "%s(%d): ", "kr", 151);
    fprintf(stderr, "Out of memory!\n");
    program_exit(1);
  }
  memcpy(copy, text, n + 1);
  ref s;
  make_string(&s, ta_string_exec_ro, static_cast<uint16_t>(n), copy);
  int code = exec_object(&s, user_errors);
  // Loops the text left early have left their frames' records behind.
  frame_owned_release_abandoned();
  if (stream* out = std_out_stream()) out->procs->flush(out);
  fflush(stdout);
  if (kr_hooks.flushpage) (void)kr_hooks.flushpage();
  heap_free(copy, static_cast<unsigned>(n + 1), 1, "execute_text");
  if (code != 0) {
    print_error_report(code);
    program_exit(2);
  }
}

void kr_reset() {
  if (stage2_done) {
    file_shutdown();
    frame_owned_release_all();
  }
  // Devices hold files (printers' scratch files and outputs) besides memory.
  if (kr_hooks.close_devices) kr_hooks.close_devices();
  heap_free_all();
  stage1_done = false;
  stage2_done = false;
  started = false;
  search_list[0] = nullptr;
  op_def_table = nullptr;
  op_def_count = 0;
  op_array_table = nullptr;
  op_array_names = nullptr;
  op_array_count = 0;
  exec_set_budget(0);
}
