// Fuzz target for the scanner: scans every token of the input until the end
// or an error.  The first byte chooses the set-up, so that one corpus covers
// the stream kinds the scanner reads from:
//   bit 0      packing on (procedures become packed arrays)
//   bits 1-2   0: a string stream; 1: a file stream with a buffer of
//              1 .. 32 bytes (bits 3-7), so tokens cross many refills;
//              2: a decrypting stream over a string; 3: scan_number alone
// The core restarts every few thousand inputs so that names and strings made
// by the tokens do not pile up.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "interp/alloc.h"
#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/opdef.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"

namespace {

constexpr unsigned restart_every = 2000;
constexpr uint32_t restart_above = 32u << 20;  // VM bytes in use
unsigned runs;

void boot() {
  kr_reset();
  init_stage1();
  exec_stacks_init(1);
  op_tables_init();
  op_init();
}

void scan_all(stream* s) {
  for (unsigned i = 0; i < 1000000; i++) {
    ref token;
    if (scan_token(s, false, &token) != 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  uint32_t used, total;
  alloc_status(&used, &total);
  if (++runs % restart_every == 0 || used > restart_above) boot();
  uint8_t mode = data[0];
  const uint8_t* text = data + 1;
  unsigned length = static_cast<unsigned>(size - 1);
  os_top = os_base - 1;
  make_bool(array_packing, (mode & 1) != 0);
  // The scanner reads strings in the arena, as the interpreter does.
  auto* copy = static_cast<uint8_t*>(heap_alloc_bytes(length ? length : 1, "fuzz input"));
  if (!copy) return 0;
  memcpy(copy, text, length);
  stream s;
  switch ((mode >> 1) & 3) {
    case 0:
      stream_open_string_read(&s, copy, length);
      scan_all(&s);
      break;
    case 1: {
      if (length == 0) break;
      FILE* f = fmemopen(copy, length, "rb");
      if (!f) break;
      uint8_t buffer[32];
      stream_open_file_read(&s, f, buffer, 1u + (mode >> 3));
      scan_all(&s);
      fclose(f);
      break;
    }
    case 2: {
      stream under;
      stream_open_string_read(&under, copy, length);
      uint8_t buffer[64];
      stream_open_decrypt(&s, &under, buffer, sizeof buffer, 55665);
      scan_all(&s);
      break;
    }
    default: {
      stream_open_string_read(&s, copy, length);
      ref number;
      (void)scan_number(&s, &number);
      break;
    }
  }
  heap_free_bytes(copy, "fuzz input");
  os_top = os_base - 1;
  return 0;
}
