// A printf format applied to a call's argument words.
//
// Each conversion takes its operand from the words after the last one used,
// as printf once took its arguments from the stack words of the call, and
// takes as many words as its C type has on this machine: two for an int
// (%d %i %u %o %x %X, and a "*" width or precision), one with h or hh (a
// short, or a char or bool argument, which fills a word of its own), four
// with l, ll, j, z or t; four for %p, %s and a double (%e %f %g %a, and two
// for a float written %hf), one for %c.  So a format written for the
// function's parameters reads them in step.  The directive is rebuilt from
// its parsed parts (flags, a width and precision bounded to 200, the
// conversion) and given to snprintf with an operand of the matching C type,
// so no format text reaches snprintf unchecked; %n and unknown conversions
// print as they stand.  %s prints text only where a `const char*` argument
// lies.
#include <cstdio>
#include <cstring>

#include "diagnostics/trace.h"

namespace {

constexpr unsigned max_field = 200;

struct word_reader {
  const trace_words* w;
  unsigned next;
  uint64_t take(unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++, next++) v |= uint64_t(next < w->count ? w->word[next] : 0) << (16 * i);
    return v;
  }
};

struct out_buffer {
  char* p;
  size_t size;
  size_t length;
  void put(const char* s, size_t n) {
    for (size_t i = 0; i < n && length + 1 < size; i++) p[length++] = s[i];
    p[length] = 0;
  }
};

// A number, at most max_field, or a "*" that takes an int's words.
unsigned read_field(const char** p, word_reader* r) {
  if (**p == '*') {
    (*p)++;
    int v = static_cast<int32_t>(r->take(2));
    return v < 0 ? 0 : static_cast<unsigned>(v) > max_field ? max_field : static_cast<unsigned>(v);
  }
  unsigned v = 0;
  while (**p >= '0' && **p <= '9') {
    v = v * 10 + static_cast<unsigned>(**p - '0');
    if (v > max_field) v = max_field;
    (*p)++;
  }
  return v;
}

// One conversion from p (just after the "%"); advances p past it.
void convert(const char** pp, word_reader* r, out_buffer* out) {
  const char* start = *pp - 1;
  const char* p = *pp;
  char flags[8];
  size_t flag_count = 0;
  while (*p && strchr("-+ #0", *p) && flag_count < sizeof flags) flags[flag_count++] = *p++;
  bool has_width = *p == '*' || (*p >= '0' && *p <= '9');
  unsigned width = has_width ? read_field(&p, r) : 0;
  bool has_precision = *p == '.';
  unsigned precision = 0;
  if (has_precision) {
    p++;
    precision = read_field(&p, r);
  }
  unsigned words = 2;  // an int
  unsigned bits = 32;  // of them, the value's
  bool half = false;   // h: a short, or a float
  if (*p == 'h') {
    p++;
    words = 1;
    bits = 16;
    half = true;
    if (*p == 'h') p++, bits = 8;
  } else if (*p == 'l') {
    p++;
    words = 4, bits = 64;
    if (*p == 'l') p++;
  } else if (*p == 'j' || *p == 'z' || *p == 't' || *p == 'L' || *p == 'q') {
    p++;
    words = 4, bits = 64;
  }
  char conversion = *p;
  if (conversion) p++;
  *pp = p;
  // The directive again, with only what has a defined meaning for the
  // conversion: "-" and a width for %c, %s and %p, "#" for the octal, hex
  // and floating ones, a precision but for %c and %p.
  const bool textual = conversion == 'c' || conversion == 's' || conversion == 'p';
  const bool alternate = conversion && strchr("oxXeEfFgGaA", conversion);
  char directive[32] = "%";
  size_t n = 1;
  for (size_t i = 0; i < flag_count; i++)
    if ((!textual || flags[i] == '-') && (alternate || flags[i] != '#')) directive[n++] = flags[i];
  if (has_width) n += static_cast<size_t>(snprintf(directive + n, sizeof directive - n, "%u", width));
  if (has_precision && conversion != 'c' && conversion != 'p')
    n += static_cast<size_t>(snprintf(directive + n, sizeof directive - n, ".%u", precision));
  char text[512];
  int length = -1;
  switch (conversion) {
    case 'd':
    case 'i': {
      uint64_t v = r->take(words);
      if (bits < 64) v &= ~(~uint64_t(0) << bits);
      int64_t s = bits < 64 && (v >> (bits - 1)) & 1 ? static_cast<int64_t>(v | ~uint64_t(0) << bits)
                                                   : static_cast<int64_t>(v);
      memcpy(directive + n, "lld", 4);
      length = snprintf(text, sizeof text, directive, static_cast<long long>(s));
      break;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      directive[n] = 'l';
      directive[n + 1] = 'l';
      directive[n + 2] = conversion;
      directive[n + 3] = 0;
      uint64_t v = r->take(words);
      if (bits < 64) v &= ~(~uint64_t(0) << bits);
      length = snprintf(text, sizeof text, directive, static_cast<unsigned long long>(v));
      break;
    }
    case 'c':
      memcpy(directive + n, "c", 2);
      length = snprintf(text, sizeof text, directive, static_cast<int>(r->take(1) & 0xFF));
      break;
    case 'p':
      memcpy(directive + n, "p", 2);
      length = snprintf(text, sizeof text, directive, reinterpret_cast<void*>(static_cast<uintptr_t>(r->take(4))));
      break;
    case 's': {
      bool is_text = r->next < trace_words::capacity && (r->w->text_at >> r->next & 1);
      const char* s = reinterpret_cast<const char*>(static_cast<uintptr_t>(r->take(4)));
      memcpy(directive + n, "s", 2);
      length = snprintf(text, sizeof text, directive, !is_text ? "(?)" : s ? s : "(null)");
      break;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      double d;
      if (half) {
        auto raw = static_cast<uint32_t>(r->take(2));
        float f;
        memcpy(&f, &raw, sizeof f);
        d = f;
      } else {
        uint64_t raw = r->take(4);
        memcpy(&d, &raw, sizeof d);
      }
      directive[n] = conversion;
      directive[n + 1] = 0;
      length = snprintf(text, sizeof text, directive, d);
      break;
    }
    default:  // %n, an unknown conversion or the end of the format
      out->put(start, static_cast<size_t>(p - start));
      return;
  }
  if (length > 0) out->put(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1);
}

}  // namespace

size_t trace_format_words(const char* format, const trace_words* w, char* out, size_t size) {
  out_buffer o{out, size, 0};
  if (size == 0) return 0;
  out[0] = 0;
  word_reader r{w, 0};
  for (const char* p = format; *p;) {
    if (*p != '%') {
      o.put(p++, 1);
    } else if (p[1] == '%') {
      o.put("%", 1);
      p += 2;
    } else {
      p++;
      convert(&p, &r, &o);
    }
  }
  return o.length;
}
