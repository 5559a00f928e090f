// The entry point of the program kr.
#include "diagnostics/trace.h"

int kr_main(int argc, char** argv);

int main(int argc, char** argv) {
  trace_install(reinterpret_cast<const void*>(&main), trace_wrapped_functions);
  return kr_main(argc, argv);
}
