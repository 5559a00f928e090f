// Number arrays and encoded number strings, read into floats.
//
// An encoded number string starts with the homogeneous-number-array token
// header: 149, the representation r, the count (two bytes, high byte first
// when r < 128).  r modulo 128 selects the numbers: 0..31 32-bit fixed
// point with r fraction bits, 32..47 16-bit fixed point with r - 32
// fraction bits, 48 IEEE reals, 49 native reals; r >= 128 stores every
// number low byte first.  A string longer than its numbers need is fine.
#include "operators/num_array.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "interp/heap.h"
#include "interp/objutil.h"
#include "operators/op_support.h"

namespace {

constexpr uint8_t hna_token = 149;

uint32_t read_bytes(const uint8_t* p, unsigned n, bool low_first) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; i++) v = v << 8 | p[low_first ? n - 1 - i : i];
  return v;
}

// Size in bytes of one number of representation r (0: not one).
unsigned number_size(unsigned r) {
  r &= 0x7f;
  if (r < 32 || r == 48 || r == 49) return 4;
  if (r < 48) return 2;
  return 0;
}

float decode_number(const uint8_t* p, unsigned r) {
  const bool low_first = r >= 128;
  r &= 0x7f;
  if (r < 32) return static_cast<float>(std::ldexp(double(int32_t(read_bytes(p, 4, low_first))), -int(r)));
  if (r < 48) return static_cast<float>(std::ldexp(double(int16_t(read_bytes(p, 2, low_first))), -int(r - 32)));
  if (r == 48) return std::bit_cast<float>(read_bytes(p, 4, low_first));
  float f;  // native: this machine's own float
  memcpy(&f, p, sizeof f);
  return f;
}

int string_count(const ref* s, unsigned* count, unsigned* r) {
  const uint8_t* p = r_bytes(s);
  if (s->size < 4 || p[0] != hna_token) return e_typecheck;
  *r = p[1];
  const unsigned size = number_size(*r);
  if (size == 0) return e_typecheck;
  *count = read_bytes(p + 2, 2, *r >= 128);
  if (4u + size * *count > s->size) return e_typecheck;
  return 0;
}

}  // namespace

bool is_num_array(const ref* r) { return r_is_array_like(r) || r_has_type(r, t_string); }

int num_array_read(const ref* r, float** out, unsigned* count) {
  *out = nullptr;
  *count = 0;
  if (!is_num_array(r)) return e_typecheck;
  CHECK_READ(r);
  unsigned n = r->size, rep = 0;
  if (r_has_type(r, t_string)) KR_TRY(string_count(r, &n, &rep));
  if (n == 0) return 0;
  auto* v = static_cast<float*>(heap_alloc_bytes(size_t(n) * sizeof(float), "num_array_read"));
  if (!v) return e_VMerror;
  int code = 0;
  if (r_has_type(r, t_string)) {
    const uint8_t* p = r_bytes(r) + 4;
    const unsigned size = number_size(rep);
    for (unsigned i = 0; i < n && code == 0; i++) {
      v[i] = decode_number(p + i * size, rep);
      if (!std::isfinite(v[i])) code = e_undefinedresult;
    }
  } else {
    for (unsigned i = 0; i < n && code == 0; i++) {
      ref e;
      fetch_element_unchecked(r, i, &e);
      code = fetch_real(&e, &v[i]);
    }
  }
  if (code < 0) {
    heap_free_bytes(v, "num_array_read");
    return code;
  }
  *out = v;
  *count = n;
  return 0;
}

void num_array_free(float* numbers) {
  if (numbers) heap_free_bytes(numbers, "num_array_read");
}
