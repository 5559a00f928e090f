// Decoding the string into characters: one byte each for base fonts; for
// composite fonts the root font's FMapType picks a descendant font and a
// code from one or more bytes.
//
//   2  two bytes: font number, code          4  font number = bit 7, code = low 7 bits
//   3  EscChar n: font n for the bytes after 5  font = b0 * 2 + b1 / 128, code = b1 mod 128
//   6  a code of SubsVector's width; the ranges, subtracted in turn, count the font number
//   7  as 3; EscChar EscChar b selects font 256 + b
//   8  ShiftIn selects font 0, ShiftOut font 1
//
// Font number n selects FDepVector[Encoding[n]].  A descendant's character
// matrix is its FontMatrix under the root's character matrix.
#include "fonts/show_internal.h"
#include "interp/errors.h"

namespace {

int select(show_state* ss, unsigned n, font** out) {
  const type0_data& t0 = ss->root->data.type0;
  if (n >= t0.encoding_count || t0.encoding[n] >= t0.fdep_count) return e_rangecheck;
  *out = t0.fdep_vector[t0.encoding[n]];
  return 0;
}

// Reads the next character of a composite string: 1, or 0 at its end.
int decode_composite(show_state* ss, font** f, unsigned* code) {
  const type0_data& t0 = ss->root->data.type0;
  const uint8_t* s = ss->string;
  const unsigned len = ss->length;
  for (;;) {
    if (ss->index >= len) return 0;
    const unsigned b = s[ss->index++];
    switch (t0.fmap_type) {
      case 2:
        if (ss->index >= len) return 0;
        KR_TRY(select(ss, b, f));
        *code = s[ss->index++];
        return 1;
      case 4:
        KR_TRY(select(ss, b >> 7, f));
        *code = b & 0x7f;
        return 1;
      case 5: {
        if (ss->index >= len) return 0;
        const unsigned b1 = s[ss->index++];
        KR_TRY(select(ss, b * 2 + (b1 >> 7), f));
        *code = b1 & 0x7f;
        return 1;
      }
      case 3:
      case 7:
        if (b == t0.esc_char) {
          if (ss->index >= len) return 0;
          unsigned n = s[ss->index++];
          if (t0.fmap_type == 7 && n == t0.esc_char) {
            if (ss->index >= len) return 0;
            n = 256 + s[ss->index++];
          }
          KR_TRY(select(ss, n, &ss->descendant));
          continue;
        }
        *f = ss->descendant;
        *code = b;
        return 1;
      case 8:
        if (b == t0.shift_in || b == t0.shift_out) {
          KR_TRY(select(ss, b == t0.shift_in ? 0 : 1, &ss->descendant));
          continue;
        }
        *f = ss->descendant;
        *code = b;
        return 1;
      case 6: {
        unsigned c = b;
        for (unsigned i = 1; i < t0.subs_width; i++) {
          if (ss->index >= len) return 0;
          c = c << 8 | s[ss->index++];
        }
        unsigned n = 0;
        for (; n < t0.subs_count; n++) {
          unsigned range = 0;
          for (unsigned i = 0; i < t0.subs_width; i++) range = range << 8 | t0.subs_vector[n * t0.subs_width + i];
          if (c < range) break;
          c -= range;
        }
        KR_TRY(select(ss, n, f));
        *code = c;
        return 1;
      }
      default:
        return e_invalidfont;
    }
  }
}

}  // namespace

int kx_show_decode(show_state* ss) {
  if (!ss->composite) {
    ss->current = ss->root;
    ss->code = ss->string[ss->index++];
    if (ss->char_tm_font != ss->root) {
      kx_show_set_matrix(ss, &ss->root_tm);
      ss->char_tm_font = ss->root;
    }
    return 1;
  }
  font* f = nullptr;
  unsigned code = 0;
  int r = decode_composite(ss, &f, &code);
  if (r <= 0) return r;
  if (f->FontType == 0) return e_invalidfont;  // nested composite fonts are not shown
  ss->current = f;
  ss->code = code;
  if (ss->char_tm_font != f) {
    matrix tm = ss->root_tm;
    kr_matrix_multiply(&f->FontMatrix, &ss->root_tm, &tm);
    kx_show_set_matrix(ss, &tm);
    ss->char_tm_font = f;
  }
  return 1;
}
