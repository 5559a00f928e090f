// Finding font files: the font search path and its catalogue.
//
//   name .fontfile      path true | false    the Type 1 file whose FontName is name
//   string .fontfilenamed path true | false  the file string.pfb or string.pfa
//
// The font search path is the library search path, a fonts/ folder in each
// of its folders, the folders of KR_FONTPATH (separated by ':' or ';') and
// the system's Type 1 folders.  The catalogue of FontNames is made the first
// time .fontfile is asked, by reading the first line of every .pfa and .pfb
// file of the path ("%!PS-AdobeFont-1.0: Name ..." or "%!FontType1-1.0:
// Name ..."; a PFB's first segment header is skipped); the first file found
// for a name wins.  Both live on the heap for the rest of the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "interp/heap.h"
#include "interp/kr.h"
#include "interp/names.h"
#include "interp/objutil.h"
#include "operators/op_support.h"
#include "platform/kp.h"
#include "platform/kp_safe.h"

namespace {

constexpr unsigned path_max = 256;
constexpr unsigned name_max = 64;
constexpr unsigned dir_max = 64;

const char* const system_dirs[] = {
    "/usr/share/fonts/X11/Type1/",
    "/usr/share/fonts/type1/texlive-fonts-recommended/",
    "/usr/share/texmf/fonts/type1/public/tex-gyre/",
    "/usr/share/texmf/fonts/type1/public/lm/",
    "/usr/share/texlive/texmf-dist/fonts/type1/adobe/courier/",
    "/usr/share/texlive/texmf-dist/fonts/type1/adobe/utopia/",
    "/usr/share/texlive/texmf-dist/fonts/type1/bitstrea/charter/",
    // Symbols that Symbol and ZapfDingbats draw from (lib/kr_symbol.ps,
    // lib/kr_dingbats.ps).
    "/usr/share/texlive/texmf-dist/fonts/type1/public/txfonts/",
    "/usr/share/texlive/texmf-dist/fonts/type1/public/wasy-type1/",
    "/usr/share/texlive/texmf-dist/fonts/type1/public/marvosym/",
};

struct font_path {
  unsigned count;
  char dirs[dir_max][path_max];  // each ends with '/'
};

struct catalog_entry {
  catalog_entry* next;
  char name[name_max];
  char path[path_max];
};

font_path* fpath;
catalog_entry* catalog;
bool catalog_made;

void add_dir(const char* text, size_t length) {
  if (length == 0 || fpath->count >= dir_max || length + 2 > path_max) return;
  char* d = fpath->dirs[fpath->count];
  memcpy(d, text, length);
  if (d[length - 1] != '/') d[length++] = '/';
  d[length] = 0;
  for (unsigned i = 0; i < fpath->count; i++)
    if (strcmp(fpath->dirs[i], d) == 0) return;
  fpath->count++;
  kp_safe_allow_dir(d, length);  // safe mode lets programs read the fonts
}

// Adds the folders of a list separated by ':' or ';' (and their fonts/
// folders when asked).
void add_list(const char* list, bool with_fonts) {
  while (list && *list) {
    size_t n = strcspn(list, ":;");
    add_dir(list, n);
    if (with_fonts && n > 0 && n + 8 < path_max) {
      char sub[path_max];
      memcpy(sub, list, n);
      size_t m = n;
      if (sub[m - 1] != '/') sub[m++] = '/';
      memcpy(sub + m, "fonts/", 6);
      add_dir(sub, m + 6);
    }
    list += n;
    if (*list) list++;
  }
}

bool make_path() {
  if (fpath) return true;
  fpath = static_cast<font_path*>(heap_alloc(1, sizeof(font_path), "font search path"));
  if (!fpath) return false;
  fpath->count = 0;
  for (const char* const* l = library_search_list(); *l; l++) add_list(*l, true);
  add_list(getenv("KR_FONTPATH"), false);
  for (const char* d : system_dirs) add_dir(d, strlen(d));
  return true;
}

bool ends_with(const char* s, size_t n, const char* tail) {
  size_t t = strlen(tail);
  return n >= t && strcasecmp(s + n - t, tail) == 0;
}

// The FontName a Type 1 file gives: the /FontName entry of its clear text
// (within its first 4 KiB), else its first line's ("%!PS-AdobeFont-1.0:
// Name ..." or "%!FontType1-1.0: Name ...").
bool header_name(const char* path, char name[name_max]) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  static char buf[4097];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  size_t start = 0;
  if (n >= 6 && static_cast<unsigned char>(buf[0]) == 0x80 && buf[1] == 1) start = 6;
  buf[n] = 0;
  for (size_t i = start; i < n; i++)
    if (buf[i] == 0) buf[i] = ' ';
  const char* text = buf + start;
  if (strncmp(text, "%!PS-AdobeFont-1.", 17) != 0 && strncmp(text, "%!FontType1-1.", 14) != 0) return false;
  const char* p = nullptr;
  if (const char* key = strstr(text, "/FontName")) {
    p = key + 9;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (*p == '/')
      p++;
    else
      p = nullptr;
  }
  if (!p) {
    const char* colon = strchr(text, ':');
    const char* eol = strpbrk(text, "\r\n");
    if (!colon || (eol && colon > eol)) return false;
    p = colon + 1;
    while (*p == ' ' || *p == '\t') p++;
  }
  size_t len = strcspn(p, " \t\r\n/{}[]()<>%");
  if (len == 0 || len >= name_max) return false;
  memcpy(name, p, len);
  name[len] = 0;
  return true;
}

void make_catalog() {
  catalog_made = true;
  if (!make_path()) return;
  catalog_entry** tail = &catalog;
  char file[path_max];
  for (unsigned i = 0; i < fpath->count; i++) {
    char pattern[path_max + 2];
    snprintf(pattern, sizeof pattern, "%s*", fpath->dirs[i]);
    kp_enumeration* e = kp_enumerate_files_init(pattern, static_cast<unsigned>(strlen(pattern)), heap_alloc,
                                                heap_free);
    if (!e) return;
    for (;;) {
      int n = kp_enumerate_files_next(e, file, path_max - 1);
      if (n < 0) break;
      if (n >= int(path_max) - 1) continue;
      file[n] = 0;
      if (!ends_with(file, size_t(n), ".pfb") && !ends_with(file, size_t(n), ".pfa")) continue;
      char name[name_max];
      if (!header_name(file, name)) continue;
      auto* c = static_cast<catalog_entry*>(heap_alloc(1, sizeof(catalog_entry), "font catalogue"));
      if (!c) {
        kp_enumerate_files_close(e);
        return;
      }
      c->next = nullptr;
      memcpy(c->name, name, sizeof name);
      memcpy(c->path, file, size_t(n) + 1);
      *tail = c;
      tail = &c->next;
    }
  }
}

int push_path(ref* op, const char* path) {
  ref s;
  KR_TRY(string_from_text(path, &s, ".fontfile"));
  op[0] = s;
  make_bool(op + 1, true);
  os_top = op + 1;
  return 0;
}

// The text of a name or string operand.
int text_of(const ref* op, char* out, unsigned size) {
  ref s;
  if (r_has_type(op, t_name))
    name_string_ref(op, &s);
  else if (r_has_type(op, t_string))
    s = *op;
  else
    return e_typecheck;
  if (s.size >= size) return e_rangecheck;
  memcpy(out, r_bytes(&s), s.size);
  out[s.size] = 0;
  return 0;
}

int op_fontfile(ref* op) {
  char name[name_max];
  int code = text_of(op, name, sizeof name);
  if (code == e_rangecheck) {
    make_bool(op, false);
    return 0;
  }
  KR_TRY(code);
  CHECK_OSTACK(op, 1);
  if (!catalog_made) make_catalog();
  for (const catalog_entry* c = catalog; c; c = c->next)
    if (strcmp(c->name, name) == 0) return push_path(op, c->path);
  make_bool(op, false);
  return 0;
}

int op_fontfilenamed(ref* op) {
  char base[name_max];
  KR_TRY(text_of(op, base, sizeof base));
  CHECK_OSTACK(op, 1);
  if (!make_path()) return e_VMerror;
  char file[path_max + name_max + 8];
  for (unsigned i = 0; i < fpath->count; i++) {
    for (const char* ext : {".pfb", ".pfa"}) {
      snprintf(file, sizeof file, "%s%s%s", fpath->dirs[i], base, ext);
      if (!kp_safe_may_read(file)) continue;  // a name that climbs out of the folder
      if (FILE* f = fopen(file, "rb")) {
        fclose(f);
        return push_path(op, file);
      }
    }
  }
  make_bool(op, false);
  return 0;
}

int fontfile_init(ref*) {
  // A previous start-up's memory went with the heap.
  fpath = nullptr;
  catalog = nullptr;
  catalog_made = false;
  // Under safe mode the font folders are known from the start, so that what
  // a program may read does not depend on whether it looked for a font.
  if (kp_safe_enabled()) (void)make_path();
  return 0;
}

}  // namespace

extern const op_def op_defs_fontfile[] = {
    {"1.fontfile", op_fontfile},
    {"1.fontfilenamed", op_fontfilenamed},
    {nullptr, fontfile_init},
};
