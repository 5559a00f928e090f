// Moving bytes through open files: reading and writing bytes, strings, hex
// and lines, tokens, positions, status, and the standard output.
#include <cstdio>
#include <cstring>

#include "interp/exec.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "operators/op_file.h"
#include "operators/op_filter.h"
#include "operators/op_support.h"

// These operators find their operands at op and below and leave their results in the same slots,
// raising os_top when there are more results than operands. Those that consume data get a checked
// stream from readable, call stream_read_begin, do the read and, on a filter, ask
// filter_read_result; a nonzero answer is returned before any operand is replaced. The write,
// writestring and writehexstring operators go through writable, and on a filter finish with
// filter_after_write once their operands are popped. The table at the end ties operator names to
// the functions.
stream* no_file_stream();
// Writes a memory image device into a file as an image dump; 0 or an error.
// Provided by the devices; typecheck for anything but a memory device.
int (*kr_writeppmfile_hook)(const ref* device, FILE* f) = nullptr;

namespace {

const char hex_digits[] = "0123456789abcdef";

// A file object with value 0 has no stream and yields null, so callers must test the result before
// using it.
stream* stream_of(const ref* file) { return file->value ? vm_ptr<stream>(file->value) : nullptr; }

// A readable file: 0 and its stream, or an error.
int readable(const ref* file, stream** s) {
  // The type is tested before stream_of, which would otherwise take the value of some other object
  // for a stream offset.
  if (!r_has_type(file, t_file)) return e_typecheck;
  *s = stream_of(file);
  // Two separate permissions must agree: the stream has to be in read mode, and this particular
  // file object must carry read access.
  if (!*s || (*s)->mode != stream_read || !(file->type_attrs & a_read)) return e_invalidaccess;
  return 0;
}

// The counterpart of readable for output: 0 and the stream, typecheck for anything but a file,
// invalidaccess when the stream or the object does not allow writing.
int writable(const ref* file, stream** s) {
  if (!r_has_type(file, t_file)) return e_typecheck;
  *s = stream_of(file);
  if (!*s || (*s)->mode != stream_write || !(file->type_attrs & a_write)) return e_invalidaccess;
  return 0;
}

int op_read(ref* op) {
  stream* s;
  KR_TRY(readable(op, &s));
  stream_read_begin(s);
  int c = stream_getc(s);
  if (s->filter) {
    const int fc = filter_read_result(s, "read");
    if (fc != 0) return fc;
  }
  // End of data is no error: false alone replaces the file, whereas a byte gives two results, the
  // byte and true.
  if (c < 0) {
    make_bool(op, false);
    return 0;
  }
  make_int(op, c);
  CHECK_OSTACK(op, 1);
  make_bool(op + 1, true);
  os_top = op + 1;
  return 0;
}

int op_write(ref* op) {
  stream* s;
  KR_TRY(writable(op - 1, &s));
  CHECK_TYPE(op, t_integer);
  if (op->value > 255) return e_rangecheck;
  // Files report a failed write when they are flushed or closed; a filter
  // that cannot take a byte (its target is full) fails at once.
  if (stream_putc(s, static_cast<int>(op->value)) < 0 && s->filter) return e_ioerror;
  pop_to(op, 2);
  return s->filter ? filter_after_write(s) : 0;
}

// The string is filled in place and returned as a substring. With a 10-byte string and 4 bytes
// left, the result is the first 4 bytes and false; a zero-length string counts as full and gives
// true.
int op_readstring(ref* op) {
  stream* s;
  KR_TRY(readable(op - 1, &s));
  CHECK_TYPE(op, t_string);
  CHECK_WRITE(op);
  stream_read_begin(s);
  unsigned n = stream_read_bytes(s, r_bytes(op), op->size);
  if (s->filter) {
    const int fc = filter_read_result(s, "readstring");
    if (fc != 0) return fc;
  }
  bool full = n == op->size;
  // The string must move down over the file before make_bool overwrites its slot.
  op[-1] = *op;
  narrow(op - 1, static_cast<uint16_t>(n));
  make_bool(op, full);
  return 0;
}

int write_string_to(stream* s, ref* op) {
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  // A short count is an ioerror here for plain files as well as filters, and the operands stay on
  // the stack because callers pop only after success.
  if (stream_write_bytes(s, r_bytes(op), op->size) != op->size) return e_ioerror;
  return 0;
}

int op_writestring(ref* op) {
  stream* s;
  KR_TRY(writable(op - 1, &s));
  KR_TRY(write_string_to(s, op));
  pop_to(op, 2);
  return s->filter ? filter_after_write(s) : 0;
}

int op_print(ref* op) {
  KR_TRY(write_string_to(std_out_stream(), op));
  pop_to(op, 1);
  return 0;
}

// Takes a file or a string as source. A file gives back the filled string and a boolean; a string
// source also gives back its unread remainder, so there is one result more than there were
// operands.
int op_readhexstring(ref* op) {
  const ref* src = op - 1;
  stream* s = nullptr;
  stream ss;
  bool from_string = r_has_type(src, t_string);
  if (from_string) {
    CHECK_READ(src);
  } else {
    KR_TRY(readable(src, &s));
  }
  CHECK_TYPE(op, t_string);
  CHECK_WRITE(op);
  if (from_string) {
    // The temporary stream lives only for this call, so how far it got has to be written back into
    // the source string object below.
    stream_open_string_read(&ss, r_bytes(src), src->size);
    s = &ss;
  }
  unsigned count = 0;
  int odd = -1;
  stream_read_begin(s);
  int code = stream_read_hex(s, r_bytes(op), op->size, &count, &odd);
  if (s->filter) {
    const int fc = filter_read_result(s, "readhexstring");
    if (fc != 0) return fc;
  }
  // Code 0 means the destination was filled and 1 that the data ended first; only the second case
  // narrows the result to count bytes.
  if (code != 0 && code != 1) return e_ioerror;
  ref dest = *op;
  if (code == 1) narrow(&dest, static_cast<uint16_t>(count));
  if (!from_string) {
    op[-1] = dest;
    make_bool(op, code == 0);
    return 0;
  }
  // cptr rests on the last byte consumed, hence the + 1. If 5 of 12 source bytes were read, cptr
  // is cbuf + 4 and used is 5, so the remainder starts 5 bytes further on with size 7.
  unsigned used = static_cast<unsigned>(ss.cptr + 1 - ss.cbuf);
  op[-1].value += used;
  op[-1].size = static_cast<uint16_t>(op[-1].size - used);
  op[-1].type_attrs |= a_subrange;
  *op = dest;
  CHECK_OSTACK(op, 1);
  make_bool(op + 1, code == 0);
  os_top = op + 1;
  return 0;
}

int op_writehexstring(ref* op) {
  stream* s;
  KR_TRY(writable(op - 1, &s));
  CHECK_TYPE(op, t_string);
  CHECK_READ(op);
  const uint8_t* p = r_bytes(op);
  bool failed = false;
  for (unsigned i = 0; i < op->size; i++) {
    // High half first: the byte 0xa7 goes out as 'a' and then '7'.
    failed |= stream_putc(s, hex_digits[p[i] >> 4]) < 0;
    failed |= stream_putc(s, hex_digits[p[i] & 15]) < 0;
  }
  // A failed byte does not stop the loop, and it is reported at this point only for a filter.
  if (failed && s->filter) return e_ioerror;
  pop_to(op, 2);
  return s->filter ? filter_after_write(s) : 0;
}

int op_readline(ref* op) {
  stream* s;
  KR_TRY(readable(op - 1, &s));
  CHECK_TYPE(op, t_string);
  CHECK_WRITE(op);
  unsigned count;
  stream_read_begin(s);
  int code = read_line_bytes(s, r_bytes(op), op->size, &count);
  if (s->filter) {
    const int fc = filter_read_result(s, "readline");
    if (fc != 0) return fc;
  }
  // On rangecheck the operands are left in place, but the bytes already taken from the stream are
  // not put back.
  if (code < 0) return code;
  op[-1] = *op;
  narrow(op - 1, static_cast<uint16_t>(count));
  make_bool(op, code == 1);
  return 0;
}

int op_bytesavailable(ref* op) {
  CHECK_TYPE(op, t_file);
  stream* s = stream_of(op);
  if (!s || s->mode != stream_read) return e_invalidaccess;
  int32_t n;
  if (s->procs->available(s, &n) < 0) return e_ioerror;
  make_int(op, n);
  return 0;
}

int op_flush(ref*) {
  stream* s = std_out_stream();
  if (s) s->procs->flush(s);
  // Two buffers lie in the way: the stream's own is emptied first, then the C library's.
  fflush(stdout);
  return 0;
}

int op_flushfile(ref* op) {
  CHECK_TYPE(op, t_file);
  stream* s = stream_of(op);
  if (!s) return e_invalidaccess;
  if (s->filter) {
    // An encoding filter pushes its data on to its target; a decoding one
    // is read to its end.
    if (s->mode == stream_read) {
      const int code = filter_flush_input(s);
      if (code != 0) return code;  // an error, or the source's procedure runs first
      pop_to(op, 1);
      return 0;
    }
    if (s->procs->flush(s) < 0) return e_ioerror;
    pop_to(op, 1);
    return filter_after_write(s);
  }
  s->procs->flush(s);
  if (s->mode == stream_read && s->file) {
    // Nothing beyond what is buffered will be read: position the file at its
    // end, or read a file that cannot be positioned (a pipe) to its end.
    if (fseek(s->file, 0, SEEK_END) != 0) {
      // Reading and discarding is what brings an unseekable file to its end, so this can block
      // until the writer closes it.
      while (fgetc(s->file) != EOF) {
      }
    }
  }
  if (s->file && s->mode == stream_write) fflush(s->file);
  pop_to(op, 1);
  return 0;
}

// A reusable stream goes back to its start; other files have nothing to
// reset.
int op_resetfile(ref* op) {
  // A wrong operand type, a file without a stream and a stream that cannot be reset all end in the
  // same undefined error.
  if (r_has_type(op, t_file) && stream_of(op) && stream_filter_reset(stream_of(op)) == 0) {
    pop_to(op, 1);
    return 0;
  }
  return e_undefined;
}

int op_status(ref* op) {
  CHECK_TYPE(op, t_file);
  stream* s = stream_of(op);
  // A zero bsize marks a closed stream; a file object without a stream also answers false instead
  // of failing.
  make_bool(op, s && s->bsize != 0);
  return 0;
}

int op_currentfile(ref* op) {
  CHECK_OSTACK(op, 1);
  ref* found = nullptr;
  // Searching from the top down finds the innermost file being executed.
  for (ref* e = es_top; e >= es_base; e--) {
    if (r_has_type(e, t_file) && (e->type_attrs & a_executable)) {
      found = e;
      break;
    }
  }
  ++op;
  if (found) {
    *op = *found;
    // Only the pushed copy loses the executable attribute; the entry on the execution stack keeps
    // it, so execution of the file goes on.
    op->type_attrs &= static_cast<uint16_t>(~a_executable);
  } else {
    make_tasv(op, 0x0180, 0, vm_off(no_file_stream()));
  }
  os_top = op;
  return 0;
}

int op_echo(ref* op) {
  CHECK_TYPE(op, t_boolean);
  pop_to(op, 1);
  return 0;
}

int op_fileposition(ref* op) {
  CHECK_TYPE(op, t_file);
  stream* s = stream_of(op);
  if (!s) return e_invalidaccess;
  if (s->position < 0 || s->bsize == 0) return e_ioerror;
  // position is the file offset of the buffer's start, and the bytes consumed from the buffer are
  // added to it: position 4096 with cptr at cbuf + 9 gives 4106.
  make_int(op, s->position + static_cast<int32_t>(s->cptr + 1 - s->cbuf));
  return 0;
}

int op_setfileposition(ref* op) {
  CHECK_TYPE(op - 1, t_file);
  stream* s = stream_of(op - 1);
  if (!s) return e_invalidaccess;
  CHECK_TYPE(op, t_integer);
  if (s->procs->seek(s, r_int(op)) < 0) return e_ioerror;
  pop_to(op, 2);
  return 0;
}

int op_unread(ref* op) {
  CHECK_TYPE(op - 1, t_file);
  stream* s = stream_of(op - 1);
  if (!s || s->mode != stream_read) return e_invalidaccess;
  CHECK_TYPE(op, t_integer);
  if (op->value > 255) return e_rangecheck;
  if (stream_ungetc(s, static_cast<int>(op->value)) < 0) return e_ioerror;
  pop_to(op, 2);
  return 0;
}

int op_writeppmfile(ref* op) {
  stream* s;
  KR_TRY(writable(op - 1, &s));
  CHECK_TYPE(op, t_device);
  if (!kr_writeppmfile_hook) return e_typecheck;
  if (!s->file) return e_ioerror;  // closed, or not over a file
  // The hook writes straight to the FILE, so bytes still held in the stream's buffer must go out
  // first to keep their place ahead of the image.
  s->procs->flush(s);
  KR_TRY(kr_writeppmfile_hook(op, s->file));
  pop_to(op, 2);
  return 0;
}

}  // namespace

int read_line_bytes(stream* s, uint8_t* buffer, unsigned size, unsigned* count) {
  unsigned n = 0;
  while (true) {
    // Room is checked before the next byte is read, so the buffer must be at least one byte longer
    // than the line, and size 0 fails without reading. count is not set on this path.
    if (n >= size) return e_rangecheck;
    int c = stream_getc(s);
    if (c < 0) {
      *count = n;
      return 0;
    }
    if (c == '\n') break;
    if (c == '\r') {
      int d = stream_getc(s);
      // A return may stand alone or begin a return and newline pair. For "a\r\nb" both end bytes
      // are consumed and the next read starts at b; for "a\rb" the b is pushed back.
      if (d >= 0 && d != '\n') stream_ungetc(s, d);
      break;
    }
    buffer[n++] = static_cast<uint8_t>(c);
  }
  *count = n;
  return 1;
}

int file_token(ref* op) {
  stream* s;
  KR_TRY(readable(op, &s));
  ref token;
  stream_read_begin(s);
  int code = scan_token(s, false, &token);
  if (s->filter) {
    const int fc = filter_read_result(s, "token");
    if (fc != 0) return fc;
  }
  if (code < 0) return code;
  // Code 1 means the data ended without a token: false replaces the file. Otherwise the token
  // takes the file's slot, with true above it.
  if (code == 1) {
    make_bool(op, false);
    return 0;
  }
  *op = token;
  CHECK_OSTACK(op, 1);
  make_bool(op + 1, true);
  os_top = op + 1;
  return 0;
}

// A const object at namespace scope is local to its file by default in C++; extern makes the table
// visible to other modules. The null entry ends it.
extern const op_def op_defs_fileio[] = {
    {"1bytesavailable", op_bytesavailable},
    {"0currentfile", op_currentfile},
    {"1echo", op_echo},
    {"1fileposition", op_fileposition},
    {"0flush", op_flush},
    {"1flushfile", op_flushfile},
    {"1print", op_print},
    {"1read", op_read},
    {"2readhexstring", op_readhexstring},
    {"2readline", op_readline},
    {"2readstring", op_readstring},
    {"1resetfile", op_resetfile},
    {"2setfileposition", op_setfileposition},
    {"2unread", op_unread},
    {"1status", op_status},
    {"2write", op_write},
    {"2writehexstring", op_writehexstring},
    {"2writeppmfile", op_writeppmfile},
    {"2writestring", op_writestring},
    {nullptr, nullptr},
};
