// The command line: switches are read from left to right; every file runs as
// soon as it is met, through `run` of the initialization file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/device_list.h"
#include "diagnostics/trace.h"
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "interp/interrupt.h"
#include "interp/kr.h"
#include "interp/names.h"
#include "interp/opdef.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "platform/kp.h"
#include "platform/kp_safe.h"

void set_chunk_size(unsigned bytes);
int kr_main(int argc, char** argv);
int page_switch(const char* arg);     // interp/page_switches.cpp
void page_definition(const char* arg);
void safety_definition(const char* arg);  // interp/safe_switches.cpp
void safe_switch(const char* arg);

namespace {

// Set when a lone - has run the standard input as a program; kr_main then leaves out the closing
// `start`.
bool stdin_used;
bool quiet;

// The help text is in two halves because -h prints the device names between them, each with a
// space in front. So this half ends without a newline and usage_tail begins with one.
const char usage_head[] =
    "Usage: kr [switches] [file1.ps file2.ps ...]\n"
    "   or  kr [switches] [file1.ps ...] -- filen.ps arg1 arg2 ...\n"
    "The latter passes arg1 ... to the program in filen.ps.\n"
    "Available devices:";
const char usage_tail[] =
    "\nSwitches:\n"
    "    -d<name>[=<token>]   define name as token, or null if no token given\n"
    "    -D<name>[=<token>]   same as -d\n"
    "    -g<width>x<height>   set width and height (`geometry') for device\n"
    "    -I<prefix>           add prefix to search path\n"
    "    -q                   `quiet' mode, suppress most messages\n"
    "    -s<name>=<string>    define name as string\n"
    "    -S<name>=<string>    same as -s\n"
    "    -sDEVICE=<devname>   select initial device\n"
    "    -sOutputFile=<name>  where printed pages go: a file (with %d, one file per\n"
    "                         page: page%03d.png), - for standard output, |command\n"
    "    -sPAPERSIZE=<name>   paper: a3 a4 a5 a6 b5 letter legal 11x17 ledger\n"
    "    -r<res>[x<yres>]     resolution of the printers, in dots per inch\n"
    "    -A2, -A4             anti-aliased grey and colour page files\n"
    "    -dMAXBITMAP=<bytes>  pages whose bitmap needs more are drawn in bands\n"
    "    -sADAPTER=<kind>     the screens' adapter: vga ega ega64 mcga cga att400 herc\n"
    "    -sSCREENFILE=<file>  save the screen as PNG at each page (%d: numbered)\n"
    "    -dLANGUAGELEVEL=<n>  language level 1, 2 (the default) or 3\n"
    "    -P                   safe mode: programs read only the files named here, the\n"
    "                         library and fonts, and write only the pages\n"
    "    -P<dir>              safe mode, and programs may read the files in dir too\n"
    "    -dMAXMEMORY=<bytes>  memory kr may take; beyond it allocations are VMerror\n"
    "Printers: epson prints ESC/P graphics (180 dpi); pbm, pgm and ppm write\n"
    "Netpbm pages (1 bit, grey, colour), png, pnggray and pngmono PNG pages\n"
    "(colour, grey, 1 bit), at 72 dpi on US Letter unless -r, -sPAPERSIZE say.\n"
    "Screens: vga and ega draw on the adapter's planes, bgi through its BGI layer;\n"
    "with a display the screen shows in a window, and kr starts on vga.\n"
    "`-' alone as a file name means read from stdin non-interactively.\n"
    "For more information, please read the use.doc file.\n";

// A PostScript string literal of a text: parentheses and backslashes are
// escaped, so any file name or argument reaches the program unchanged.
std::string ps_string(const char* text) {
  std::string out = "(";
  for (const char* p = text; *p; p++) {
    // For example, a(b becomes (a\(b). Unescaped, the open parenthesis would nest, and the literal
    // would swallow the PostScript text put after it.
    if (*p == '(' || *p == ')' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + ")";
}

// Puts the name into systemdict, and ends the program if either step fails. The length is passed
// because the name need not end in a null byte: define_switch hands over the argument itself,
// where an = may follow the name. Each caller runs init_stage1 first.
void define_name(const char* name, unsigned length, const ref* value) {
  ref n;
  if (name_ref(reinterpret_cast<const uint8_t*>(name), length, &n, name_enter_in_place) < 0 ||
      dict_put(systemdict_slot(), &n, value) < 0) {
    fprintf(stderr, "%s(%d): ", "iinit", 54);
    fprintf(stderr, "dict_put failed!\n");
    program_exit(1);
  }
}

// The value is cut to 32 bits here, so the caller checks the range first, as -g does.
void define_integer(const char* name, long v) {
  ref r;
  make_int(&r, static_cast<int32_t>(v));
  define_name(name, static_cast<unsigned>(strlen(name)), &r);
}

// -d, -D, -s, -S: the text after the letter.
void define_switch(char letter, const char* arg) {
  if (arg[0] == '=') {
    printf("Usage: -dname, -dname=token, -sname=string\n");
    program_exit(1);
  }
  init_stage1();
  // The first = divides name from value, so -sX=a=b defines X as a=b.
  const char* eq = strchr(arg, '=');
  ref value;
  if (!eq) {
    make_null(&value);
    define_name(arg, static_cast<unsigned>(strlen(arg)), &value);
    return;
  }
  unsigned name_length = static_cast<unsigned>(eq - arg);
  const char* text = eq + 1;
  size_t text_length = strlen(text);
  if (letter == 'd' || letter == 'D') {
    stream s;
    // The extra byte keeps the request above zero for -dname= with nothing after it; the stream is
    // still opened over text_length bytes only.
    uint8_t* copy = static_cast<uint8_t*>(heap_alloc(static_cast<unsigned>(text_length + 1), 1, "-d"));
    if (!copy) {
      printf("-dname= must be followed by a valid token\n");
      program_exit(1);
    }
    memcpy(copy, text, text_length);
    stream_open_string_read(&s, copy, static_cast<unsigned>(text_length));
    // One token is read and the rest of the text is not looked at: "-dN=5 6" defines N as 5. A
    // result other than 0 ends the program.
    if (scan_token(&s, true, &value) != 0) {
      printf("-dname= must be followed by a valid token\n");
      program_exit(1);
    }
  } else {
    // A string's length is held in 16 bits, so a text over 65535 bytes is not copied and ends as
    // out of memory. For an empty text a null copy is accepted, since there is nothing to store.
    void* copy = text_length <= 0xffff ? heap_alloc(static_cast<unsigned>(text_length), 1, "-s") : nullptr;
    if (!copy && text_length) {
      fprintf(stderr, "%s(%d): ", "kr", 197);
      fprintf(stderr, "Out of memory!\n");
      program_exit(1);
    }
    if (text_length) memcpy(copy, text, text_length);
    make_string(&value, ta_string_ro, static_cast<uint16_t>(text_length), copy);
  }
  define_name(arg, name_length, &value);
}

// Returns 0 for a switch it knows, -1 for one it does not.
int handle_switch(const char* arg) {
  char letter = arg[1];
  const char* rest = arg + 2;
  switch (letter) {
    case 'h':
    case '?': {
      fputs(usage_head, stdout);
      for (int i = 0; kr_device_list_name(i); i++) printf(" %s", kr_device_list_name(i));
      fputs(usage_tail, stdout);
      // There is no break: the case relies on program_exit not returning, or control would run on
      // into -I.
      program_exit(0);
    }
    case 'I':
      library_add_prefix(rest);
      return 0;
    case 'd':
    case 'D':
    case 's':
    case 'S':
      define_switch(letter, rest);
      // Both calls get the same text as define_switch, such as PAPERSIZE=a4, without the letter;
      // they cannot tell -d from -s.
      page_definition(rest);
      safety_definition(rest);
      return 0;
    case 'P':
      safe_switch(rest);
      return 0;
    case 'r':
    case 'A':
      // The whole argument is passed, since page_switch has to tell -r from -A. A negative result
      // makes kr_main report the switch as unknown.
      return page_switch(arg);
    case 'g': {
      long w, h;
      init_stage1();
      // Where long has 64 bits, sscanf can return more than define_integer can keep, so both
      // numbers must fit 32 bits. -g640x480 gives w 640 and h 480.
      if (sscanf(rest, "%ldx%ld", &w, &h) != 2 || w < -2147483647L - 1 || w > 2147483647L ||
          h < -2147483647L - 1 || h > 2147483647L) {
        printf("-g must be followed by <width>x<height>\n");
        program_exit(1);
      }
      define_integer("DEVICEWIDTH", w);
      define_integer("DEVICEHEIGHT", h);
      return 0;
    }
    case 'q': {
      quiet = true;
      init_stage1();
      ref v;
      make_null(&v);
      define_name("QUIET", 5, &v);
      return 0;
    }
    case 'M': {
      char* end;
      long n = strtol(rest, &end, 10);
      if (end == rest || n < 1 || n > 63) {  // as sscanf reads it: what follows the digits is ignored
        printf("-M must be between 1 and 64\n");
        program_exit(1);
      }
      // The number counts units of 1024 bytes: -M20 asks for 20480, and the largest accepted,
      // -M63, for 64512.
      set_chunk_size(static_cast<unsigned>(n) * 1024);
      return 0;
    }
    default:
      return -1;
  }
}

// For the name a.ps the text executed is {(a.ps)run}execute.
void run_file(const char* name) {
  init_stage2();
  std::string text = "{" + ps_string(name) + "run}execute";
  execute_text(text.c_str());
}

}  // namespace

// Switches that define names need only init_stage1, while running a program needs init_stage2. A
// definition placed before the first file is therefore already in systemdict when the second stage
// runs.
int kr_main(int argc, char** argv) {
  kp_init();
  interrupt_install();
  library_search_list();
  user_errors = 1;
  int files = 0;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      // The file must be allowed before it is run, since safe mode lets programs read only the
      // files named on the command line, besides the library and fonts.
      kp_safe_allow_file(arg);
      run_file(arg);
      files++;
      continue;
    }
    if (arg[1] == 0) {  // a lone -: the standard input as a program
      stdin_used = true;
      init_stage2();
      execute_text("(%stdin) (r) file cvx execute");
      continue;
    }
    if (arg[1] == '-' && arg[2] == 0) {  // --: a file and its arguments
      // With no file after it, -- just ends the loop, and the closing steps below still run.
      if (i + 1 >= argc) break;
      kp_safe_allow_file(argv[i + 1]);
      init_stage2();
      std::string text = "{userdict /ARGUMENTS [";
      // Everything after the file is an argument, even if it looks like a switch. For -- f.ps a b
      // the text is {userdict /ARGUMENTS [(a)(b)] put (f.ps)run}execute; the parentheses separate
      // the strings, so no spaces are needed.
      for (int k = i + 2; k < argc; k++) text += ps_string(argv[k]);
      text += "] put " + ps_string(argv[i + 1]) + "run}execute";
      execute_text(text.c_str());
      program_exit(0);
    }
    if (arg[1] == 'T' || arg[1] == 'Z') {
      trace_switch(arg);
      continue;
    }
    // An unknown switch is only reported; the arguments after it are still handled.
    if (handle_switch(arg) < 0) printf("Unknown switch %s - ignoring\n", arg);
  }
  // A lone - is not counted in files, so init_stage2 may already have run by now. It has to bear
  // repeated calls in any case, as run_file makes one for each file.
  if (files == 0) init_stage2();
  if (!stdin_used) execute_text("start");
  program_exit(0);
}
