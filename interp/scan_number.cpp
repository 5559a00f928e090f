// The number parser of the scanner (also used by cvi and cvr).
#include "interp/scanner.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/objutil.h"
#include "interp/opdef.h"

// ---- numbers ---------------------------------------------------------------------
//
// Integers accumulate exactly in 32 bits; a decimal that outgrows them goes
// on in double precision.  A fraction of at most six digits without an
// exponent is its integer digits times a power of ten from a table of
// doubles; everything else is scaled by powers of ten in steps of 10^6.
// Either way the double is rounded once to single precision at the end.

namespace {

inline bool is_digit(int c) { return scan_char_class(c) < 10; }

const double negative_powers[7] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001};
const float positive_powers[7] = {1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f, 1000000.0f};
// Beyond this, further digits cannot change a single-precision result; the
// accumulator stops growing so that it never overflows.
constexpr double accumulate_limit = 1e300;
// The largest double that rounds to a finite single.
const double single_limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);

struct decimal_value {
  uint64_t u;    // exact while !big
  double d;      // once big
  bool big;      // more than 32 bits
  int32_t extra; // digits dropped beyond accumulate_limit (a power of ten)
};

// Unsigned decimal digits starting with c; returns the first other character.
int read_decimal(stream* s, int c, decimal_value* v) {
  *v = {0, 0.0, false, 0};
  while (is_digit(c)) {
    int digit = scan_char_class(c);
    if (!v->big) {
      v->u = v->u * 10 + static_cast<unsigned>(digit);
      if (v->u > 0xffffffffu) {
        v->big = true;
        v->d = static_cast<double>(v->u);
      }
    } else if (v->d < accumulate_limit) {
      v->d = v->d * 10 + digit;
    } else if (v->extra < 1000000) {
      v->extra++;
    }
    c = stream_getc(s);
  }
  return c;
}

int make_real_result(double v, ref* out) {
  if (!(std::fabs(v) < single_limit)) return e_limitcheck;
  // Just above the largest single, within rounding: the largest single.
  float f = std::fabs(v) > FLT_MAX ? (v < 0 ? -FLT_MAX : FLT_MAX) : static_cast<float>(v);
  make_real(out, f);
  out->type_attrs |= ref_new_mask;
  return 0;
}

// Scales v by 10^power and rounds it to a real.
int scale_result(double v, int32_t power, ref* out) {
  while (power > 6 && v != 0 && std::isfinite(v)) {
    v *= 1000000.0;
    power -= 6;
  }
  while (power < -6 && v != 0) {
    v /= 1000000.0;
    power += 6;
  }
  if (power > 6) power = 6;  // v is 0 or infinite by now
  if (power < -6) power = -6;
  if (power >= 0)
    v *= positive_powers[power];
  else
    v /= positive_powers[-power];
  return make_real_result(v, out);
}

// After E or e: the exponent, then the end of the token.
int scan_exponent(stream* s, double v, int32_t power, ref* out) {
  int c = stream_getc(s);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = stream_getc(s);
  }
  if (!is_digit(c)) return e_syntaxerror;
  decimal_value e;
  c = read_decimal(s, c, &e);
  if (e.big || e.extra || e.u >= 1000) return e_limitcheck;
  if (c >= 0) return e_syntaxerror;
  int32_t exponent = static_cast<int32_t>(e.u);
  return scale_result(v, power + (negative ? -exponent : exponent), out);
}

int scan_radix(stream* s, unsigned radix, ref* out) {
  int c = stream_getc(s);
  if (scan_char_class(c) >= radix) return e_syntaxerror;
  uint64_t v = 0;
  while (scan_char_class(c) < radix) {
    v = v * radix + scan_char_class(c);
    if (v > 0xffffffffu) return e_limitcheck;
    c = stream_getc(s);
  }
  if (c >= 0) return e_syntaxerror;
  make_int(out, static_cast<int32_t>(static_cast<uint32_t>(v)));
  out->type_attrs |= ref_new_mask;
  return 0;
}

// The digits after the decimal point, then an exponent or the end.
int scan_fraction(stream* s, bool negative, bool in_double, uint32_t acc, double d, int32_t power,
                  ref* out) {
  int32_t digits = 0;
  int c;
  for (;;) {
    c = stream_getc(s);
    if (!is_digit(c)) break;
    int digit = scan_char_class(c);
    if (!in_double && acc < 214748363u) {
      acc = acc * 10 + static_cast<unsigned>(digit);
      digits++;
      continue;
    }
    if (!in_double) {
      d = acc;
      in_double = true;
    }
    if (d < accumulate_limit) {
      d = d * 10 + digit;
      digits++;
    }
  }
  if (!in_double && digits <= 6 && c != 'e' && c != 'E') {
    if (c >= 0) return e_syntaxerror;
    double v = acc * negative_powers[digits];
    return make_real_result(negative ? -v : v, out);
  }
  double v = in_double ? d : acc;
  if (negative) v = -v;
  if (c == 'e' || c == 'E') return scan_exponent(s, v, power - digits, out);
  if (c >= 0) return e_syntaxerror;
  return scale_result(v, power - digits, out);
}

}  // namespace

int scan_number(stream* s, ref* out) {
  int c = stream_getc(s);
  bool signed_ = c == '+' || c == '-';
  bool negative = c == '-';
  if (signed_) c = stream_getc(s);
  if (!is_digit(c)) {
    // Only a fraction may start without a digit.
    if (c != '.') return e_syntaxerror;
    c = stream_getc(s);
    if (!is_digit(c)) return e_syntaxerror;
    stream_ungetc(s, c);
    return scan_fraction(s, negative, false, 0, 0.0, 0, out);
  }
  decimal_value v;
  c = read_decimal(s, c, &v);
  if (!v.big && v.u <= 0x7fffffffu) {
    int32_t i = static_cast<int32_t>(v.u);
    switch (c) {
      case -1:
        make_int(out, negative ? -i : i);
        out->type_attrs |= ref_new_mask;
        return 0;
      case '#':
        if (signed_ || i < 2 || i > 36) return e_syntaxerror;
        return scan_radix(s, static_cast<unsigned>(i), out);
      case '.':
        return scan_fraction(s, negative, false, static_cast<uint32_t>(i), 0.0, 0, out);
      case 'e':
      case 'E':
        return scan_exponent(s, negative ? -static_cast<double>(i) : i, 0, out);
      default:
        return e_syntaxerror;
    }
  }
  // Too large for an integer: a real.
  double d = v.big ? v.d : static_cast<double>(v.u);
  switch (c) {
    case -1:
      return scale_result(negative ? -d : d, v.extra, out);
    case '.':
      return scan_fraction(s, negative, true, 0, d, v.extra, out);
    case 'e':
    case 'E':
      return scan_exponent(s, negative ? -d : d, v.extra, out);
    default:
      return e_syntaxerror;
  }
}

