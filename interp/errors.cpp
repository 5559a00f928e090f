// Names of the error codes.
#include "interp/errors.h"

namespace {
const char* const names[] = {
#define KR_X(name) #name,
    KR_ERROR_LIST(KR_X)
#undef KR_X
};
}  // namespace

const char* error_name(int code) {
  if (code > -1 || code < -kr_error_count) return nullptr;
  return names[-code - 1];
}
