// File objects: opening by name and along the library search path, the
// special files, closing, decrypting files, deleting, renaming, enumerating
// file names, and the list of open files that restore cleans up.
//
// A file object's value is the offset of its stream record.  Records of
// files opened here are never released when the file is closed - only their
// buffers are - because other refs to the same file may still exist; a
// closed record answers every request as a closed file, and its memory
// returns when a restore discards the level that made it.
#include "operators/op_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "interp/alloc.h"
#include "interp/console_input.h"
#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "interp/interrupt.h"
#include "interp/kr.h"
#include "interp/objutil.h"
#include "interp/scanner.h"
#include "interp/stream_filter.h"
#include "operators/op_filter.h"
#include "operators/op_support.h"
#include "platform/kp.h"
#include "platform/kp_safe.h"

namespace {

constexpr unsigned file_buffer_size = 512;
constexpr unsigned line_buffer_size = 160;
constexpr unsigned max_joined_name = 200;

stream* open_files;  // newest first
// Files programs may have open at once (each holds a descriptor).
constexpr unsigned max_open_files = 256;

// Files that programs opened and have not closed yet (an error or a stop
// abandons a file without closing it: only restore and the end of kr do).
unsigned open_file_count() {
  unsigned n = 0;
  for (const stream* s = open_files; s; s = s->older) n += s->kind == stream_kind_owned && s->file;
  return n;
}

stream* std_in;
stream* std_out;
stream* std_err;
stream* line_edit;
stream* statement_edit;
stream* no_file;  // stands for the absence of a file being executed
uint8_t* line_buffer;
uint8_t* statement_buffer;
unsigned statement_size;

int closed_available(stream*, int32_t* count) {
  *count = -1;
  return 0;
}
int closed_fail(stream*) { return -1; }
int closed_seek(stream*, int32_t) { return -1; }
int closed_fill(stream* s) {
  s->end_status = 1;
  return -1;
}
const stream_procs closed_procs = {closed_available, closed_seek, closed_fail, closed_fail, closed_fill, closed_fail};

void mark_closed(stream* s) {
  s->procs = &closed_procs;
  s->filter = nullptr;
  s->cbuf = nullptr;
  s->cptr = s->endptr = nullptr;
  s->bsize = 0;
  s->end_status = 1;
  s->file = nullptr;
}

void unlink_open(stream* s) {
  if (s->newer)
    s->newer->older = s->older;
  else if (open_files == s)
    open_files = s->older;
  if (s->older) s->older->newer = s->newer;
  s->newer = s->older = nullptr;
}

stream* new_std_stream(FILE* f, bool write, unsigned size) {
  auto* s = static_cast<stream*>(heap_alloc(1, sizeof(stream), "file_init(stream)"));
  auto* buf = static_cast<uint8_t*>(heap_alloc(size, 1, "file_init(buffer)"));
  if (!s || !buf) {
    fprintf(stderr, "%s(%d): ", "zfile", 40);
    fprintf(stderr, "Out of memory!\n");
    program_exit(1);
  }
  memset(s, 0, sizeof *s);
  if (write)
    stream_open_file_write(s, f, buf, size);
  else
    stream_open_file_read(s, f, buf, size);
  s->kind = stream_kind_standard;
  return s;
}

struct special_file {
  const char* name;
  uint16_t access;  // r and x, or w and x
};
const special_file special_files[] = {
    {"%stdin", a_read | a_execute},     {"%stdout", a_write | a_execute}, {"%stderr", a_write | a_execute},
    {"%lineedit", a_read | a_execute},  {"%statementedit", a_read | a_execute},
};

}  // namespace

stream* std_out_stream() { return std_out; }
stream* std_err_stream() { return std_err; }
stream* std_in_stream() { return std_in; }
stream* no_file_stream() { return no_file; }

// ---- routines ---------------------------------------------------------------

int file_open(const char* name, unsigned length, const char* mode, ref* out, stream** out_stream) {
  if (length > file_buffer_size - 1) return e_limitcheck;
  // A program that opens file after file without closing them (a run
  // abandoned over and over) would take every descriptor the process may
  // have, pages and scratch files included: too many open files is
  // limitcheck.
  if (name && open_file_count() >= max_open_files) return e_limitcheck;
  auto* s = static_cast<stream*>(alloc(1, sizeof(stream), "file_open(stream)"));
  if (!s) return e_VMerror;
  auto* buf = static_cast<uint8_t*>(alloc(file_buffer_size, 1, "file_open(buffer)"));
  if (!buf) {
    alloc_free(s, 1, sizeof(stream), "file_open(stream)");
    return e_VMerror;
  }
  memset(s, 0, sizeof *s);
  if (name) {
    memcpy(buf, name, length);
    buf[length] = 0;
    // Safe mode decides, on the real path, which is what is opened.
    char real[4096];
    const bool may = mode[0] == 'r' ? kp_safe_may_read(reinterpret_cast<char*>(buf), real, sizeof real)
                                    : kp_safe_may_change_files();
    if (!may) {
      alloc_free(buf, file_buffer_size, 1, "file_open(buffer)");
      alloc_free(s, 1, sizeof(stream), "file_open(stream)");
      return e_invalidfileaccess;
    }
    FILE* f = fopen(mode[0] == 'r' ? real : reinterpret_cast<char*>(buf), mode);
    // A directory opens for reading here but holds no data to read.
    struct stat info;
    if (f && fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
      fclose(f);
      f = nullptr;
    }
    if (!f) {
      alloc_free(buf, file_buffer_size, 1, "file_open(buffer)");
      alloc_free(s, 1, sizeof(stream), "file_open(stream)");
      return e_undefinedfilename;
    }
    if (mode[0] == 'r')
      stream_open_file_read(s, f, buf, file_buffer_size);
    else
      stream_open_file_write(s, f, buf, file_buffer_size);
  } else {
    s->cbuf = buf;
    s->bsize = file_buffer_size;
  }
  s->kind = stream_kind_owned;
  s->newer = nullptr;
  s->older = open_files;
  if (open_files) open_files->newer = s;
  open_files = s;
  make_tasv(out, mode[0] == 'r' ? ta_file_read : ta_file_write, 0, vm_off(s));
  if (out_stream) *out_stream = s;
  return 0;
}

stream* file_new_record() {
  auto* s = static_cast<stream*>(alloc(1, sizeof(stream), "filter(stream)"));
  if (s) memset(s, 0, sizeof *s);
  return s;
}

void file_free_record(stream* s) { alloc_free(s, 1, sizeof(stream), "filter(stream)"); }

void file_adopt_filter(stream* s, ref* out) {
  s->kind = stream_kind_filter;
  s->newer = nullptr;
  s->older = open_files;
  if (open_files) open_files->newer = s;
  open_files = s;
  make_tasv(out, s->mode == stream_read ? ta_file_read : ta_file_write, 0, vm_off(s));
}

int file_close(const ref* file, stream* s) {
  switch (s->kind) {
    case stream_kind_filter: {
      if (s->bsize == 0) return 0;  // closed already
      // The filter's close frees what it made itself; a source or target
      // it was told to close (CloseSource, CloseTarget) is a file of its own.
      stream* with = stream_filter_closes(s);
      int code = s->procs->close(s) < 0 ? e_ioerror : 0;
      unlink_open(s);
      mark_closed(s);
      if (with) {
        const int below = file_close(nullptr, with);
        if (code == 0) code = below;
      }
      return code;
    }
    case stream_kind_line_edit:
      s->procs->close(s);
      mark_closed(s);
      return 0;
    case stream_kind_owned: {
      if (s->bsize == 0) return 0;  // closed already
      // The file is gone even when closing it failed (a write that could
      // not be drained): it counts as closed, and the failure is reported.
      int code = s->procs->close(s) < 0 ? e_ioerror : 0;
      unlink_open(s);
      uint8_t* buf = s->cbuf;
      unsigned size = s->bsize;
      mark_closed(s);
      alloc_free(buf, size, 1, "file_close(buffer)");
      return code;
    }
    default:
      return 0;
  }
  (void)file;
}

// After a line too long to edit, the rest of it is dropped, so that it is
// not taken for the next line.
static void discard_line(stream* s) {
  int c;
  do c = stream_getc(s);
  while (c >= 0 && c != '\n' && c != '\r');
}

// Reads a line from the standard input into the line buffer and opens s over it.
static int open_line_edit(stream* s) {
  unsigned count;
  int code = read_line_bytes(std_in, line_buffer, line_buffer_size, &count);
  if (interrupt_take()) return e_interrupt;  // Ctrl-C while the line was typed
  if (code == e_rangecheck) discard_line(std_in);
  if (code < 0) return code;
  // At the end of the input there is no line to edit.
  if (code == 0 && count == 0) return e_undefinedfilename;
  stream_open_string_read(s, line_buffer, count);
  s->kind = stream_kind_line_edit;
  return 0;
}

// Reads one statement from the standard input: lines are joined while a
// string, a hexadecimal string or a procedure is still open, so that a
// statement typed over several lines is executed as a whole.
static int open_statement_edit(stream* s) {
  unsigned n = 0;
  int paren = 0, brace = 0;
  bool hex = false, comment = false, escape = false;
  while (true) {
    int c = stream_getc(std_in);
    if (c < 0) {
      if (interrupt_take()) return e_interrupt;  // Ctrl-C: the statement is dropped
      if (n == 0) return e_undefinedfilename;
      break;
    }
    if (n == statement_size) {
      // Statements are at most as long as a string can be.
      constexpr unsigned most = 65520;
      unsigned bigger = statement_size ? statement_size * 2 : 256;
      if (bigger > most) bigger = most;
      if (bigger == statement_size) {
        if (c != '\n' && c != '\r') discard_line(std_in);
        return e_rangecheck;
      }
      auto* b = static_cast<uint8_t*>(heap_alloc(bigger, 1, "statementedit buffer"));
      if (!b) return e_VMerror;
      if (statement_buffer) {
        memcpy(b, statement_buffer, n);
        heap_free(statement_buffer, statement_size, 1, "statementedit buffer");
      }
      statement_buffer = b;
      statement_size = bigger;
    }
    statement_buffer[n++] = static_cast<uint8_t>(c);
    bool line_end = c == '\n' || c == '\r';
    if (comment) {
      if (line_end) comment = false;
    } else if (paren > 0) {
      if (escape)
        escape = false;
      else if (c == '\\')
        escape = true;
      else if (c == '(')
        paren++;
      else if (c == ')')
        paren--;
    } else if (hex) {
      if (c == '>') hex = false;
    } else if (c == '%') {
      comment = true;
    } else if (c == '(') {
      paren = 1;
    } else if (c == '<') {
      hex = true;
    } else if (c == '{') {
      brace++;
    } else if (c == '}' && brace > 0) {
      brace--;
    }
    if (line_end && paren == 0 && brace == 0 && !hex) {
      if (c == '\r') {
        int d = stream_getc(std_in);
        if (d >= 0 && d != '\n') stream_ungetc(std_in, d);
      }
      break;
    }
  }
  stream_open_string_read(s, statement_buffer, n);
  s->kind = stream_kind_line_edit;
  return 0;
}

// Opens one of the special files: 0, an error, or not_special when the name
// is not one of them.
constexpr int not_special = 1;

int open_special_file(const ref* name, const char* mode, ref* out) {
  for (unsigned i = 0; i < sizeof special_files / sizeof special_files[0]; i++) {
    const char* sn = special_files[i].name;
    if (string_compare(r_bytes(name), name->size, reinterpret_cast<const uint8_t*>(sn),
                       static_cast<unsigned>(strlen(sn))) != 0)
      continue;
    uint16_t want = mode[0] == 'r' ? a_read | a_execute : a_write | a_execute;
    if (want != special_files[i].access) return e_invalidaccess;
    stream* s;
    switch (i) {
      case 0:
        s = std_in;
        break;
      case 1:
        s = std_out;
        break;
      case 2:
        s = std_err;
        break;
      default:
        if (i == 3) {
          s = line_edit;
          KR_TRY(open_line_edit(s));
        } else {
          s = statement_edit;
          KR_TRY(open_statement_edit(s));
        }
        break;
    }
    make_tasv(out, static_cast<uint16_t>(type_bits(t_file) | want), 0, vm_off(s));
    return 0;
  }
  return not_special;
}

int open_on_search_path(const char* name, unsigned length, ref* out) {
  int code = file_open(name, length, "r", out, nullptr);
  if (code == 0) return 0;
  // A name that safe mode refused, and found nowhere else, stays refused;
  // one that could not be opened for want of memory is VMerror, not absent.
  const bool refused = code == e_invalidfileaccess;
  bool no_memory = code == e_VMerror;
  if (kp_file_name_is_absolute(name, length)) return no_memory || refused ? code : e_undefinedfilename;
  char joined[max_joined_name + 1];
  for (const char* const* list = library_search_list(); *list; list++) {
    const char* p = *list;
    while (true) {
      const char* end = p;
      while (*end && *end != ';' && *end != ':') end++;
      unsigned dl = static_cast<unsigned>(end - p);
      if (dl > 0) {
        const char* sep = kp_file_name_concat_string(p, dl);
        size_t total = dl + strlen(sep) + length;
        if (total <= max_joined_name) {
          memcpy(joined, p, dl);
          memcpy(joined + dl, sep, strlen(sep));
          memcpy(joined + dl + strlen(sep), name, length);
          code = file_open(joined, static_cast<unsigned>(total), "r", out, nullptr);
          if (code == 0) return 0;
          no_memory = no_memory || code == e_VMerror;
        }
      }
      if (!*end) break;
      p = end + 1;
    }
  }
  return no_memory ? e_VMerror : refused ? e_invalidfileaccess : code;
}

void close_files_since_save(const alloc_save* save) {
  while (open_files && alloc_since_save(open_files, save)) {
    stream* s = open_files;
    if (s->kind > 0) s->procs->close(s);
    open_files = s->older;
    if (open_files) open_files->newer = nullptr;
    s->newer = s->older = nullptr;
    mark_closed(s);
  }
}

void file_shutdown() {
  // What programs wrote into files they did not close reaches the files.
  for (stream* s = open_files; s;) {
    stream* older = s->older;
    if (s->kind > 0 && s->bsize != 0) s->procs->close(s);
    mark_closed(s);
    s = older;
  }
  open_files = nullptr;
}

stream* exec_file_stream(const ref* file) {
  stream* s = vm_ptr<stream>(file->value);
  if (!file->value || s->mode != stream_read) return nullptr;
  return s;
}

int exec_close_file(const ref* file) {
  stream* s = vm_ptr<stream>(file->value);
  return file_close(file, s);
}

// ---- operators --------------------------------------------------------------

namespace {

int op_file(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_TYPE(op - 1, t_string);
  if (op->size != 1 || (r_bytes(op)[0] != 'r' && r_bytes(op)[0] != 'w')) return e_invalidfileaccess;
  const char* mode = r_bytes(op)[0] == 'r' ? "r" : "w";
  ref file;
  int code = open_special_file(op - 1, mode, &file);
  if (code == not_special)
    code = file_open(reinterpret_cast<const char*>(r_bytes(op - 1)), op[-1].size, mode, &file, nullptr);
  if (code < 0) return code;
  op[-1] = file;
  pop_to(op, 1);
  return 0;
}

int op_closefile(ref* op) {
  CHECK_TYPE(op, t_file);
  stream* s = vm_ptr<stream>(op->value);
  if (!op->value || s->kind == stream_kind_standard) return e_invalidaccess;
  // A filter may hand its last data to a procedure (estack_changed).
  const int code = s->filter ? filter_closefile(s) : file_close(op, s);
  if (code < 0) return code;
  for (ref* e = es_top; e >= es_base; e--) {
    if (r_has_type(e, t_file) && (e->type_attrs & a_executable)) {
      if (e->value == op->value) make_tasv(e, 0x0060, 0, 0);
      break;
    }
  }
  pop_to(op, 1);
  return code;
}

int op_deletefile(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  if (!kp_safe_may_change_files()) return e_invalidfileaccess;
  char* name = text_from_string(op, "deletefile");
  if (!name) return e_VMerror;
  int r = unlink(name);  // files only: a directory is not a file to delete
  alloc_free(name, op->size + 1u, 1, "deletefile");
  if (r != 0) return e_ioerror;
  pop_to(op, 1);
  return 0;
}

int op_renamefile(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  CHECK_TYPE(op - 1, t_string);
  CHECK_READ(op - 1);
  if (!kp_safe_may_change_files()) return e_invalidfileaccess;
  char* from = text_from_string(op - 1, "renamefile(from)");
  char* to = text_from_string(op, "renamefile(to)");
  int code = 0;
  if (!from || !to)
    code = e_VMerror;
  else if (rename(from, to) != 0)
    code = e_ioerror;
  if (to) alloc_free(to, op->size + 1u, 1, "renamefile(to)");
  if (from) alloc_free(from, op[-1].size + 1u, 1, "renamefile(from)");
  if (code < 0) return code;
  pop_to(op, 2);
  return 0;
}

// An enumeration in progress belongs to its filenameforall frame (interp/
// frame_owned.h): one abandoned by exit, stop or an error is closed, and its
// directory handle given back, when the next such record is made.
struct name_enumeration {
  frame_owned base;
  kp_enumeration* e;  // null once the enumeration has released itself
};

void release_name_enumeration(frame_owned* r) {
  auto* ne = reinterpret_cast<name_enumeration*>(r);
  if (ne->e) kp_enumerate_files_close(ne->e);
  heap_free(ne, 1, sizeof(name_enumeration), "filenameforall");
}

// Under safe mode filenameforall lists only the files a program may read.
bool readable_name(const uint8_t* name, unsigned length) {
  if (!kp_safe_enabled()) return true;
  char text[4096];
  if (length >= sizeof text) return false;
  memcpy(text, name, length);
  text[length] = 0;
  return kp_safe_may_read(text);
}

// The frame: loop mark, template, scratch, the record's handle, proc.
const frame_kind name_frame = {ta_string_exec_ro, 0, 3, 2, release_name_enumeration};

// filenameforall frame above the loop mark: template, scratch, enumeration, proc.
int filenameforall_step(ref* op) {
  ref* proc = es_top;
  ref* scratch = es_top - 2;
  ref* templ = es_top - 3;
  auto* ne = reinterpret_cast<name_enumeration*>(frame_owned_at(es_top - 1, &name_frame));
  if (!ne) return e_unknownerror;
  int n = kp_enumerate_files_next(ne->e, reinterpret_cast<char*>(r_bytes(scratch)), scratch->size);
  if (n < 0) {  // done; the enumeration has released itself
    ne->e = nullptr;
    frame_owned_end(&ne->base);
    es_top -= 4;
    return estack_changed;
  }
  if (n > scratch->size) {
    frame_owned_end(&ne->base);
    es_top -= 5;
    return e_rangecheck;
  }
  if (pattern_match(r_bytes(scratch), static_cast<unsigned>(n), r_bytes(templ), templ->size) &&
      readable_name(r_bytes(scratch), static_cast<unsigned>(n))) {
    if (os_top >= os_limit) {
      frame_owned_end(&ne->base);
      es_top -= 5;
      return e_stackoverflow;
    }
    ++os_top;
    *os_top = *scratch;
    os_top->size = static_cast<uint16_t>(n);
    os_top->type_attrs |= a_subrange;
    make_internal_op(es_top + 1, filenameforall_step);
    es_top[2] = *proc;
    es_top += 2;
    return estack_changed;
  }
  make_internal_op(++es_top, filenameforall_step);
  return estack_changed;
  (void)op;
}

int op_filenameforall(ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_WRITE(op);
  if (!r_is_array_like(op - 1)) return e_typecheck;
  if (!r_has_attrs(op - 1, a_executable | a_execute)) return e_invalidaccess;
  CHECK_TYPE(op - 2, t_string);
  CHECK_READ(op - 2);
  CHECK_ESTACK(7);
  auto* ne = static_cast<name_enumeration*>(heap_alloc(1, sizeof(name_enumeration), "filenameforall"));
  if (!ne) return e_VMerror;
  ne->e = kp_enumerate_files_init(reinterpret_cast<const char*>(r_bytes(op - 2)), op[-2].size, heap_alloc,
                                  heap_free);
  if (!ne->e) {
    heap_free(ne, 1, sizeof(name_enumeration), "filenameforall");
    return e_VMerror;
  }
  make_tasv(++es_top, ta_exec_null, 0, 2);
  *++es_top = op[-2];
  *++es_top = *op;
  frame_owned_add(&ne->base, &name_frame, es_top + 1);
  es_top++;
  *++es_top = op[-1];
  pop_to(op, 3);
  return filenameforall_step(os_top);
}

int op_findlibfile(ref* op) {
  CHECK_TYPE(op, t_string);
  ref file;
  int code = open_special_file(op, "r", &file);
  if (code != not_special) {
    if (code < 0) return code;
    CHECK_OSTACK(op, 1);
    *op = file;
    make_bool(op + 1, true);
    os_top = op + 1;
    return 0;
  }
  CHECK_OSTACK(op, 1);
  code = open_on_search_path(reinterpret_cast<const char*>(r_bytes(op)), op->size, &file);
  if (code == e_VMerror) return code;  // not "not found": run would look in the wrong place
  if (code == 0) *op = file;
  make_bool(op + 1, code == 0);
  os_top = op + 1;
  return 0;
}

int op_type1decryptfile(ref* op) {
  CHECK_TYPE(op - 1, t_integer);
  if (op[-1].value > 0xffff) return e_rangecheck;
  CHECK_TYPE(op, t_file);
  stream* under = vm_ptr<stream>(op->value);
  if (!op->value || under->mode != stream_read) return e_invalidaccess;
  ref file;
  stream* s;
  KR_TRY(file_open(nullptr, 0, "r", &file, &s));
  uint8_t* buf = s->cbuf;
  stream* newer = s->newer;
  stream* older = s->older;
  stream_open_decrypt(s, under, buf, file_buffer_size, static_cast<uint16_t>(op[-1].value));
  s->kind = stream_kind_owned;
  s->newer = newer;
  s->older = older;
  op[-1] = file;
  pop_to(op, 1);
  return 0;
}

int file_init(ref*) {
  open_files = nullptr;
  // Nothing of an earlier start-up's streams (their memory went with its
  // heap): a failure below must not flush them.
  std_in = std_out = std_err = nullptr;
  op_set_internal_owner(filenameforall_step, "filenameforall");
  // The statement buffer exists from the start, so that the executive can
  // read statements even when memory has run out.
  statement_size = 1024;
  statement_buffer = static_cast<uint8_t*>(heap_alloc(statement_size, 1, "statementedit buffer"));
  if (!statement_buffer) statement_size = 0;
  std_in = new_std_stream(stdin, false, 1);
  std_in->position = -1;
  std_out = new_std_stream(stdout, true, 128);
  console_input_attach(std_in, std_out);
  std_err = new_std_stream(stderr, true, 128);
  line_buffer = static_cast<uint8_t*>(heap_alloc(line_buffer_size, 1, "file_init(line buffer)"));
  line_edit = static_cast<stream*>(heap_alloc(1, sizeof(stream), "file_init(lineedit)"));
  statement_edit = static_cast<stream*>(heap_alloc(1, sizeof(stream), "file_init(statementedit)"));
  no_file = static_cast<stream*>(heap_alloc(1, sizeof(stream), "file_init(no file)"));
  if (!line_buffer || !line_edit || !statement_edit || !no_file) {
    fprintf(stderr, "%s(%d): ", "zfile", 41);
    fprintf(stderr, "Out of memory!\n");
    program_exit(1);
  }
  for (stream* s : {line_edit, statement_edit, no_file}) {
    memset(s, 0, sizeof *s);
    mark_closed(s);
    s->kind = stream_kind_line_edit;
  }
  no_file->kind = stream_kind_standard;
  alloc_set_restore_hooks(close_files_since_save, nullptr);  // the font operators add theirs
  // Whether the standard input is a terminal: the executive prompts only then.
  ref interactive;
  make_bool(&interactive, isatty(0) != 0);
  initial_enter_name(".interactive", &interactive);
  return 0;
}

}  // namespace

extern const op_def op_defs_file[] = {
    {"1closefile", op_closefile},
    {"1deletefile", op_deletefile},
    {"2file", op_file},
    {"3filenameforall", op_filenameforall},
    {"1findlibfile", op_findlibfile},
    {"2renamefile", op_renamefile},
    {"2type1decryptfile", op_type1decryptfile},
    {nullptr, file_init},
};
