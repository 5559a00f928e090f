// FreeType, loaded when the first Type 42 font is built.
//
// Method: the few FreeType functions kr calls are looked up with
// dlopen/dlsym the first time they are needed, so that a program without
// TrueType fonts starts as fast as before (linking the library would load
// and relocate it and its own libraries at every start).  A failure is
// reported once on the error output; Type 42 fonts are then invalid fonts.
#include <dlfcn.h>

#include <cstdio>

#include "fonts/type42_internal.h"

namespace {

freetype_table ft;
int state;  // 0 not tried, 1 loaded, -1 not to be had

bool load() {
  void* lib = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "kr: Type 42 fonts need FreeType: %s\n", dlerror());
    return false;
  }
#define KR_FT(name)                                                    \
  ft.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));  \
  if (!ft.name) {                                                    \
    fprintf(stderr, "kr: Type 42 fonts need FreeType: no %s\n", #name); \
    return false;                                                    \
  }
  KR_FREETYPE_FUNCTIONS(KR_FT)
#undef KR_FT
  return true;
}

}  // namespace

const freetype_table* kx_freetype() {
  if (state == 0) state = load() ? 1 : -1;
  return state > 0 ? &ft : nullptr;
}
