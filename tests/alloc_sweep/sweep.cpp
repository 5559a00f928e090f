// The allocation-failure sweep: every program of programs.cpp, and kr's
// start-up, runs with the n-th allocation failing, for n = 1, 2, 3, ...
// (or a sample of them) until the program makes fewer allocations than n;
// allocations of the heap and of the VM allocator are swept apart.
//
// Method.  Each run starts a fresh interpreter in this process, runs the
// program inside a save with the failure armed (interp/heap.h
// heap_fail_after, interp/alloc.h alloc_fail_after) and then, with memory
// back, checks the session it left: the program ended with an error that
// says memory ran out, caught as a PostScript error (or completed, with
// the digest it gives in a fresh interpreter), the execution stack is
// where it was, a restore to the save brings the operand and dictionary
// stacks and the save level back, no more heap blocks are in use than
// after a complete run, the memory device draws and the pbm printer prints
// a page, and the program run again gives its digest.  The start-up runs
// end with kr's "not enough memory" message and exit code 1, or start a
// working interpreter.  Crashes and the sanitizers' reports end the sweep
// (run it in the sanitizer build); every other fault is counted and
// printed.
//
//   alloc_sweep [--program name,...] [--kind heap|vm|both] [--every k]
//               [--samples s] [--seed x] [--n n] [--verbose] [--show]
//
// --every k runs every k-th n (1: the full sweep); --samples s runs s
// values of n spread over each program's allocations (with the first three
// always among them), shifted by the seed; --n runs only that n; --show
// keeps the programs' output and messages (on the standard output and
// error).  Exit code 1 when a fault was found.
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Under the sanitizers their reports go where the sweep's own go: the
// standard error is thrown away for the programs' messages.
#if defined(__SANITIZE_ADDRESS__)
#define KR_SWEEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_SWEEP_SANITIZED 1
#endif
#endif
#ifdef KR_SWEEP_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include "devices/device_list.h"
#include "devices/device_manage.h"
#include "devices/page_settings.h"
#include "interp/alloc.h"
#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/names.h"
#include "interp/opdef.h"
#include "interp/stacks.h"
#include "tests/alloc_sweep/sweep.h"

namespace {

jmp_buf exit_point;
int exit_code;
[[noreturn]] void divert_exit(int code) {
  exit_code = code;
  longjmp(exit_point, 1);
}

FILE* report;  // the sweep's own messages (the standard error, kept aside)
bool verbose;
bool show;  // the programs' output and messages are not thrown away
int faults;
std::string work_dir;

enum kind { heap_kind, vm_kind };
const char* kind_name(kind k) { return k == heap_kind ? "heap" : "vm"; }
void arm(kind k, unsigned n) { k == heap_kind ? heap_fail_after(n) : alloc_fail_after(n); }
unsigned pending(kind k) { return k == heap_kind ? heap_fail_pending() : alloc_fail_pending(); }

void fault(const char* what, const char* program, kind k, unsigned n, const std::string& detail) {
  faults++;
  fprintf(report, "FAULT %s: %s, %s allocation %u: %s\n", what, program, kind_name(k), n, detail.c_str());
}

// Runs a text (copied into the arena) with the handlers: the interpreter's
// result code, or -1000 when the program ended (exit_code).
int run_text(const std::string& text) {
  auto* copy = static_cast<char*>(heap_alloc(static_cast<unsigned>(text.size() + 1), 1, "sweep text"));
  if (!copy) return -2000;
  memcpy(copy, text.c_str(), text.size() + 1);
  ref s;
  make_string(&s, ta_string_exec_ro, static_cast<uint16_t>(text.size()), copy);
  int code = exec_object(&s, 1);
  frame_owned_release_abandoned();
  heap_free(copy, static_cast<unsigned>(text.size() + 1), 1, "sweep text");
  return code;
}

// The text form of a digest or result on the operand stack.
std::string text_of(const ref* r) {
  char buf[64];
  switch (r_type(r)) {
    case t_integer:
      snprintf(buf, sizeof buf, "%d", r_int(r));
      return buf;
    case t_name: {
      ref s;
      name_string_ref(r, &s);
      return "/" + std::string(reinterpret_cast<const char*>(r_bytes(&s)), s.size);
    }
    case t_string:
      return "(" + std::string(reinterpret_cast<const char*>(r_bytes(r)), r->size) + ")";
    case t_operator:
      return std::string("--") + op_name(r) + "--";
    default:
      snprintf(buf, sizeof buf, "-type %d-", r_type(r));
      return buf;
  }
}
int stack_depth() { return static_cast<int>(os_top - os_base + 1); }
int top_int() { return stack_depth() > 0 && r_has_type(os_top, t_integer) ? r_int(os_top) : -1; }

// The sweep's helpers, defined once per start-up before anything is armed:
// the memory device and its ink count, the pbm printer, and the runner,
// which executes a program text and leaves /completed or the error's name.
std::string helpers() {
  int pbm = 0;
  while (kr_device_list_name(pbm) && strcmp(kr_device_list_name(pbm), "pbm") != 0) pbm++;
  return "/.sw_dev [1 0 0 -1 0 64] 64 64 [ 1 setgray currentgscolor 0 setgray currentgscolor ] "
         "makeimagedevice def /.sw_line 8 string def "
         "/.sw_bits [ 0 1 255 { 0 exch { dup 0 eq { pop exit } if dup 1 and 3 -1 roll add exch -1 bitshift } "
         "loop } for ] def "
         "/.sw_ink { 0 0 1 63 { .sw_dev exch .sw_line copyscanlines { .sw_bits exch get add } forall } for } def "
         "/.sw_pbm " + std::to_string(pbm) + " getdevice def "
         "/.sw_run { cvx stopped { $error /errorname get } { /completed } ifelse } def "
         "/.sw_save null def ";
}

bool boot(const sweep_program* p) {
  kr_reset();
  kr_printer_settings().max_bitmap = p && p->bands ? 0 : uint64_t(64) << 20;
  if (setjmp(exit_point) != 0) return false;
  init_stage2();
  if (run_text(helpers()) != 0) return false;
  return run_text(p && p->printer ? ".sw_pbm setdevice" : ".sw_dev setdevice erasepage") == 0 && stack_depth() == 0;
}

off_t page_file_size() {
  struct stat st;
  return stat((work_dir + "/pages.pbm").c_str(), &st) == 0 ? st.st_size : -1;
}

// Drawing and printing work: 256 pixels of ink, and a page more in the file.
std::string check_drawing_and_printing() {
  if (run_text(".sw_dev setdevice initgraphics erasepage 8 8 16 16 rectfill .sw_ink") != 0 || top_int() != 256)
    return "the memory device does not draw";
  if (run_text("clear") != 0) return "clear failed";
  if (run_text(".sw_pbm setdevice") != 0) return "the printer cannot be set";
  const off_t before = page_file_size();
  if (run_text("initgraphics erasepage 0 0 20 20 rectfill showpage") != 0 || stack_depth() != 0)
    return "showpage on the printer failed";
  if (page_file_size() <= before) return "the printer wrote no page";
  return "";
}

// The errors that say memory ran out: VMerror; limitcheck, which the
// graphics library gives when a path segment or a graphics state cannot be
// had (so gsave, save and everything that builds paths or shows text give
// it); and unknownerror from the page operators, the printers' answer when
// their framework fails.
bool out_of_memory_error(const std::string& error, const std::string& command) {
  if (error == "/VMerror" || error == "/limitcheck") return true;
  return error == "/unknownerror" &&
         (command == "--showpage--" || command == "--copypage--" || command == "--setpagedevice--" ||
          command == "--.setpagesize--" || command == "--setdevice--");
}

// What a program run left.
struct outcome {
  bool exited;         // it ended the interpreter (program_exit)
  int code;            // exec_object's result
  std::string result;  // /completed or the error's name
  std::string digest;  // what it left below the result, when completed
  std::string command; // the error's offending command
  unsigned remaining;  // allocations still to go before the armed failure
  bool stack_kept;     // the execution stack is back where it was
};

outcome last;
ref saved_vm;  // the save the program runs in

bool save_vm() {
  if (run_text("save") != 0 || stack_depth() != 1 || !r_has_type(os_top, t_save)) return false;
  saved_vm = *os_top;
  os_top--;
  return true;
}

// Runs the program with the n-th allocation of kind k failing (n = 0: none).
void run_program(const sweep_program* p, kind k, unsigned n) {
  last = outcome{};
  const size_t length = strlen(p->text);
  auto* copy = static_cast<char*>(heap_alloc(static_cast<unsigned>(length), 1, "sweep program"));
  ref runner;
  if (!copy || name_ref(reinterpret_cast<const uint8_t*>(".sw_run"), 7, &runner, name_lookup_only) != 0) {
    last.result = "no room for the program";
    return;
  }
  memcpy(copy, p->text, length);
  runner.type_attrs |= a_executable;
  ++os_top;
  make_string(os_top, ta_string, static_cast<uint16_t>(length), copy);
  ref* const es_before = es_top;
  arm(k, n);
  if (setjmp(exit_point) != 0) {
    last.remaining = pending(k);
    arm(k, 0);
    last.exited = true;
    return;
  }
  last.code = exec_object(&runner, 1);
  last.remaining = pending(k);
  arm(k, 0);
  frame_owned_release_abandoned();
  last.stack_kept = es_top == es_before;
  if (stack_depth() >= 1) last.result = text_of(os_top);
  if (last.result == "/completed" && stack_depth() >= 2) last.digest = text_of(os_top - 1);
  if (last.result != "/completed" && run_text("$error /command get") == 0 && stack_depth() >= 1) {
    last.command = text_of(os_top);
    os_top--;
  }
  // The copy stays: the program's own objects may still refer to it, until
  // the restore (the heap goes with the next start-up).
}

// Back to the state before the program: the dictionaries it began are
// ended, the operand stack cleared and the VM restored.
std::string restore_vm(int dict_depth, unsigned level) {
  if (run_text("countdictstack " + std::to_string(dict_depth) +
               " sub dup 0 gt { { end } repeat } { pop } ifelse clear") != 0)
    return "the dictionary stack cannot be unwound";
  *++os_top = saved_vm;
  if (run_text("restore") != 0) return "restore failed";
  if (save_level() != level) return "restore left save level " + std::to_string(save_level());
  if (stack_depth() != 0) return "the operand stack holds " + std::to_string(stack_depth());
  if (static_cast<int>(ds_top - ds_base + 1) != dict_depth) return "the dictionary stack is not back";
  return "";
}

size_t reference_blocks;  // heap blocks in use after the program ran and the VM was restored

// Heap blocks in use once the printers are closed (an open printer's page
// may have taken another route after a failure, with blocks of its own).
size_t settled_blocks() {
  if (run_text(".sw_dev setdevice") != 0) return size_t(-1);
  kr_close_devices();
  return heap_get_stats().blocks;
}

// A program's allocations and digest from a fresh start.
bool run_reference(const sweep_program* p, kind k, unsigned* allocations, std::string* digest) {
  if (!boot(p) || !save_vm()) return false;
  const int dict_depth = static_cast<int>(ds_top - ds_base + 1);
  const unsigned level = save_level() - 1;
  const unsigned big = 4000000000u;
  run_program(p, k, big);
  *allocations = big - last.remaining;
  *digest = last.digest;
  const bool ok = !last.exited && last.code == 0 && last.result == "/completed" && stack_depth() == 2 &&
                  !last.digest.empty() && last.digest[0] != '-' && restore_vm(dict_depth, level).empty();
  reference_blocks = settled_blocks();
  if (!ok)
    fprintf(report, "%s: the program does not complete cleanly (%s, depth %d)\n", p->name, last.result.c_str(),
            stack_depth());
  return ok;
}

// One run of a program with allocation n failing, and the checks after it.
void sweep_one(const sweep_program* p, kind k, unsigned n, unsigned allocations, const std::string& digest) {
  if (verbose) fprintf(report, "%s %s %u\n", p->name, kind_name(k), n);
  fflush(report);
  if (!boot(p) || !save_vm()) return fault("start-up", p->name, k, n, "the sweep's start-up failed");
  const int dict_depth = static_cast<int>(ds_top - ds_base + 1);
  const unsigned level = save_level() - 1;
  run_program(p, k, n);
  if (last.exited) return fault("exit", p->name, k, n, "the program ended kr (exit code " + std::to_string(exit_code) + ")");
  if (last.code != 0) return fault("unhandled", p->name, k, n, "error code " + std::to_string(last.code) + " reached the top");
  if (!last.stack_kept) fault("estack", p->name, k, n, "the execution stack moved");
  if (last.remaining != 0 && n <= allocations) fault("determinism", p->name, k, n, "the failure did not happen");
  if (last.result == "/completed") {
    if (last.digest != digest) fault("digest", p->name, k, n, "completed with " + last.digest + ", not " + digest);
  } else if (!out_of_memory_error(last.result, last.command)) {
    fault("error", p->name, k, n, "ended with " + last.result + " in " + last.command);
  }
  std::string problem = restore_vm(dict_depth, level);
  if (!problem.empty()) return fault("restore", p->name, k, n, problem);
  // What the program took from the heap went back, as far as a complete
  // run gives it back (caches it filled may hold less, never more).
  const size_t blocks = settled_blocks();
  if (blocks > reference_blocks)
    fault("leak", p->name, k, n, std::to_string(blocks - reference_blocks) + " heap blocks more than after a complete run");
  problem = check_drawing_and_printing();
  if (!problem.empty()) return fault("drawing", p->name, k, n, problem);
  // Once more with memory: the same digest as from a fresh start.
  if (run_text(p->printer ? ".sw_pbm setdevice" : ".sw_dev setdevice erasepage initgraphics") != 0 || !save_vm())
    return fault("again", p->name, k, n, "cannot start the program again");
  run_program(p, k, 0);
  if (last.result != "/completed" || last.digest != digest)
    fault("again", p->name, k, n, "gave " + last.result + " " + last.digest + ", not " + digest);
}

// Start-up with allocation n failing: kr's message and exit code 1, or a
// working interpreter.
unsigned startup_allocations(kind k) {
  kr_reset();
  kr_printer_settings().max_bitmap = uint64_t(64) << 20;
  const unsigned big = 4000000000u;
  arm(k, big);
  if (setjmp(exit_point) == 0) init_stage2();
  const unsigned n = big - pending(k);
  arm(k, 0);
  return n;
}

void sweep_startup(kind k, unsigned n) {
  if (verbose) fprintf(report, "startup %s %u\n", kind_name(k), n);
  fflush(report);
  kr_reset();
  kr_printer_settings().max_bitmap = uint64_t(64) << 20;
  // Start-up messages go to a file of their own.
  const std::string messages = work_dir + "/startup.txt";
  fflush(stderr);
  if (!show && !freopen(messages.c_str(), "w", stderr)) return fault("startup", "startup", k, n, "no message file");
  arm(k, n);
  bool exited = false;
  if (setjmp(exit_point) == 0)
    init_stage2();
  else
    exited = true;
  arm(k, 0);
  fflush(stderr);
  if (!show && !freopen("/dev/null", "w", stderr)) return;
  char text[4096] = {0};
  if (FILE* f = fopen(messages.c_str(), "r")) {
    (void)!fread(text, 1, sizeof text - 1, f);
    fclose(f);
  }
  if (exited) {
    if (exit_code != 1) fault("startup", "startup", k, n, "exit code " + std::to_string(exit_code));
    if (!strstr(text, "kr: not enough memory to start"))
      fault("startup", "startup", k, n, std::string("no clear message: ") + text);
    return;
  }
  // Start-up survived the failure: the interpreter must work.
  if (setjmp(exit_point) != 0) return fault("startup", "startup", k, n, "the interpreter ended");
  if (run_text(helpers()) != 0 || stack_depth() != 0) {
    std::string why = "the helpers fail";
    if (run_text("$error /errorname get $error /command get") == 0 && stack_depth() >= 2)
      why += ": " + text_of(os_top - 1) + " in " + text_of(os_top);
    if (*text) why += std::string(" (start-up said: ") + text + ")";
    return fault("startup", "startup", k, n, why);
  }
  const std::string problem = check_drawing_and_printing();
  if (!problem.empty()) fault("startup", "startup", k, n, problem);
}

// The values of n to run: every k-th, or s samples (with 1, 2, 3) shifted by
// the seed, and one beyond the last allocation.
unsigned only_n;  // --n: just this one

std::vector<unsigned> choose(unsigned allocations, unsigned every, unsigned samples, unsigned seed) {
  std::vector<unsigned> out;
  if (only_n) return {only_n};
  if (samples) {
    for (unsigned n = 1; n <= 3 && n <= allocations; n++) out.push_back(n);
    const double step = double(allocations) / samples;
    for (unsigned i = 0; i < samples; i++) {
      const unsigned n = 4 + static_cast<unsigned>(step * i + (seed * 2654435761u + i * 40503u) % unsigned(step + 1));
      if (n <= allocations && n > out.back()) out.push_back(n);
    }
  } else {
    for (unsigned n = 1 + seed % every; n <= allocations; n += every) out.push_back(n);
  }
  out.push_back(allocations + 1);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> only;
  bool kinds[2] = {true, true};
  unsigned every = 1, samples = 0, seed = 1;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--program") {
      for (std::string rest = v; !rest.empty();) {
        const size_t comma = rest.find(',');
        only.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
      }
      i++;
    } else if (a == "--kind") {
      kinds[0] = strcmp(v, "vm") != 0, kinds[1] = strcmp(v, "heap") != 0, i++;
    } else if (a == "--every") {
      every = static_cast<unsigned>(atoi(v)), i++;
    } else if (a == "--samples") {
      samples = static_cast<unsigned>(atoi(v)), i++;
    } else if (a == "--seed") {
      seed = static_cast<unsigned>(atoi(v)), i++;
    } else if (a == "--n") {
      only_n = static_cast<unsigned>(atoi(v)), i++;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--show") {
      show = true;
    } else {
      fprintf(stderr, "usage: alloc_sweep [--program a,b] [--kind heap|vm|both] [--every k] [--samples s] "
                      "[--seed x] [--n n] [--verbose] [--show]\n");
      return 2;
    }
  }
  if (every == 0) every = 1;
  const int report_fd = dup(2);
  report = fdopen(report_fd, "w");
#ifdef KR_SWEEP_SANITIZED
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(report_fd)));
#endif
  setvbuf(report, nullptr, _IOLBF, 0);
  setenv("KR_LIB", KR_SOURCE_DIR "/lib", 1);
  char dir[] = "/tmp/kr_alloc_sweep_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
  work_dir = dir;
  setenv("TMPDIR", dir, 1);
  // Programs' error reports and pages go to files of the sweep's own.
  static std::string pages = work_dir + "/pages.pbm";
  kr_printer_settings().output = pages.c_str();
  if (!freopen("/dev/null", "r", stdin) ||
      (!show && (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))))
    return 2;
  set_program_exit_hook(divert_exit);
  const auto start = std::chrono::steady_clock::now();
  unsigned long runs = 0;
  auto wanted = [&](const char* name) {
    if (only.empty()) return true;
    for (const auto& o : only)
      if (o == name) return true;
    return false;
  };
  for (int ki = 0; ki < 2; ki++) {
    if (!kinds[ki]) continue;
    const kind k = static_cast<kind>(ki);
    if (wanted("startup")) {
      const unsigned total = startup_allocations(k);
      for (unsigned n : choose(total, every, samples, seed)) sweep_startup(k, n), runs++;
      fprintf(report, "startup %s: %u allocations, faults so far %d\n", kind_name(k), total, faults);
    }
    for (int i = 0; i < sweep_program_count; i++) {
      const sweep_program* p = &sweep_programs[i];
      if (!wanted(p->name)) continue;
      unsigned total = 0;
      std::string digest;
      if (!run_reference(p, k, &total, &digest)) {
        faults++;
        continue;
      }
      for (unsigned n : choose(total, every, samples, seed + unsigned(i))) sweep_one(p, k, n, total, digest), runs++;
      fprintf(report, "%s %s: %u allocations, digest %s, faults so far %d\n", p->name, kind_name(k), total,
              digest.c_str(), faults);
    }
  }
  kr_reset();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fprintf(report, "%lu runs in %.1f s, %d faults\n", runs, seconds, faults);
  (void)!system(("rm -rf " + work_dir).c_str());
  return faults ? 1 : 0;
}
