// Building packed arrays (the scanner with packing on, and packedarray).
#include "interp/scanner.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "interp/opdef.h"

// ---- packed arrays ---------------------------------------------------------------
//
// Integers, names and executable operators that fit a 2-byte word are
// packed; anything else is a full 8-byte ref, which must start at a
// multiple of 8 bytes from the array's start.  So before a full element the
// packed words since the previous full element are kept only in groups of
// four; the remaining r words are decoded back into full refs, written last
// first into the r slots ending where the new full element starts, so that
// no word is overwritten before it has been decoded.

namespace {

bool pack_word(const ref* r, uint16_t* word) {
  switch (r_type(r)) {
    case t_integer: {
      int32_t v = r_int(r);
      if (v < -packed_int_bias || v >= packed_int_bias) return false;
      *word = static_cast<uint16_t>(0x7000 + v);
      return true;
    }
    case t_name: {
      unsigned i = name_index(r);
      if (i > 16382) return false;
      *word = static_cast<uint16_t>((r_is_executable(r) ? packed_exec_name : packed_lit_name) + i);
      return true;
    }
    default:
      if (r_is_operator(r) && r_is_executable(r) && r->size >= 1 && r->size < op_index_limit) {
        *word = static_cast<uint16_t>(packed_op + r->size);
        return true;
      }
      return false;
  }
}

}  // namespace

int make_packed_array(const ref* src, unsigned count, ref* out, const char* client) {
  if (count > 0xffff / sizeof(ref)) return e_VMerror;  // one object holds at most 65535 bytes
  unsigned words = count * (sizeof(ref) / 2);
  auto* base = static_cast<uint8_t*>(alloc(words, 2, client));
  if (!base) return e_VMerror;
  unsigned w = 0;  // write position in bytes
  unsigned m = 0;  // just after the last full element
  for (unsigned i = 0; i < count; i++) {
    uint16_t word;
    if (pack_word(&src[i], &word)) {
      memcpy(base + w, &word, 2);
      w += 2;
      continue;
    }
    unsigned k = (w - m) / 2;
    unsigned r = k % 4;
    if (r > 0) {
      unsigned first = m + (k - r) * 2;
      for (unsigned j = r; j-- > 0;) {
        ref d;
        decode_packed(reinterpret_cast<const uint16_t*>(base + first + 2 * j), &d);
        d.type_attrs |= ref_new_mask;
        memcpy(base + first + 8 * j, &d, sizeof d);
      }
      w = first + r * 8;
    }
    ref full = src[i];
    full.type_attrs = static_cast<uint16_t>((full.type_attrs & ~a_new) | ref_new_mask);
    memcpy(base + w, &full, sizeof full);
    w += sizeof full;
    m = w;
  }
  base = static_cast<uint8_t*>(alloc_shrink(base, words, w / 2, 2, client));
  int type = w == 2 * count ? t_shortarray : t_mixedarray;
  make_tasv(out, static_cast<uint16_t>(type_bits(type) | a_read | a_execute | ref_new_mask),
            static_cast<uint16_t>(count), vm_off(base));
  return 0;
}
