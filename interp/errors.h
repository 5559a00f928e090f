// Result codes.  Every routine of the interpreter returns 0 (or a positive
// count) for success and a negative code for failure; callers pass codes up
// unchanged.  The error list below is the one vocabulary of PostScript error
// names: it generates the codes (-1 .. -25, in this order) and the names.
#pragma once

#define KR_ERROR_LIST(X) \
  X(unknownerror)        \
  X(dictfull)            \
  X(dictstackoverflow)   \
  X(dictstackunderflow)  \
  X(execstackoverflow)   \
  X(interrupt)           \
  X(invalidaccess)       \
  X(invalidexit)         \
  X(invalidfileaccess)   \
  X(invalidfont)         \
  X(invalidrestore)      \
  X(ioerror)             \
  X(limitcheck)          \
  X(nocurrentpoint)      \
  X(rangecheck)          \
  X(stackoverflow)       \
  X(stackunderflow)      \
  X(syntaxerror)         \
  X(timeout)             \
  X(typecheck)           \
  X(undefined)           \
  X(undefinedfilename)   \
  X(undefinedresult)     \
  X(unmatchedmark)       \
  X(VMerror)

namespace kr_detail {
enum error_index {
#define KR_X(name) ix_##name,
  KR_ERROR_LIST(KR_X)
#undef KR_X
  error_count
};
}  // namespace kr_detail

enum : int {
#define KR_X(name) e_##name = -1 - kr_detail::ix_##name,
  KR_ERROR_LIST(KR_X)
#undef KR_X
};

constexpr int kr_error_count = kr_detail::error_count;  // 25
constexpr int estack_changed = 1;                        // an operator changed the execution stack
constexpr int e_interpreter_exit = -100;                 // ends one call of the interpreter

// Name of error code c (-1 .. -25), or null.
const char* error_name(int code);

// Propagates a failure: KR_TRY(dict_put(...)); returns the code when negative.
#define KR_TRY(expr)             \
  do {                           \
    int kr_code_ = (expr);       \
    if (kr_code_ < 0) return kr_code_; \
  } while (0)
