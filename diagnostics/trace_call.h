// The wrappers of call tracing.
//
// A traced function's callers reach a wrapper first (the build links the
// program with the linker's --wrap for every kr_ operation and allocator
// routine, and generates one wrapper each with the pieces below).  The
// wrapper jumps through a pointer: to the function while it is not traced,
// to a thunk while it is, which hands the call to trace_call: that collects
// the argument words, prints the call, runs the function and prints the
// result.
#pragma once

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "diagnostics/trace.h"

// The result and parameter types of a function type.
template <typename F>
struct trace_signature;
template <typename R, typename... P>
struct trace_signature<R(P...)> {
  using result = R;
  using plain = R(P...);
  template <size_t n>
  using param = std::tuple_element_t<n, std::tuple<P...>>;
};
template <typename R, typename... P>
struct trace_signature<R(P...) noexcept> : trace_signature<R(P...)> {};
template <typename F>
using trace_result = typename trace_signature<F>::result;
// The function type without noexcept: the type of the pointer a wrapper
// jumps through, which may hold the tracing thunk.
template <typename F>
using trace_plain = typename trace_signature<F>::plain;
template <typename F, size_t n>
using trace_param = typename trace_signature<F>::template param<n>;

// One argument's words: its bytes, or for a reference or an object that is
// not plain data, its address.
template <typename P>
void trace_put(trace_words* w, const std::remove_reference_t<P>& v) {
  using T = std::remove_cv_t<std::remove_reference_t<P>>;
  if constexpr (!std::is_reference_v<P> && std::is_trivially_copyable_v<T>) {
    trace_put_bytes(w, &v, sizeof v, std::is_same_v<T, const char*>);
  } else {
    const void* address = &v;
    trace_put_bytes(w, &address, sizeof address, false);
  }
}

template <typename R, typename... P>
[[gnu::noinline]] R trace_call(trace_record* rec, const void* caller, R (*real)(P...),
                               std::type_identity_t<P>... args) {
  trace_words w;
  w.count = 0;
  w.text_at = 0;
  (trace_put<P>(&w, args), ...);
  trace_enter(rec, caller, &w);
  if constexpr (std::is_void_v<R>) {
    real(std::forward<P>(args)...);
    trace_leave(rec, nullptr, 0);
  } else {
    R result = real(std::forward<P>(args)...);
    trace_leave(rec, &result, sizeof result);
    return result;
  }
}

// The entry of a wrapper, __wrap_<mangled name>: a jump through the
// function's own pointer `go`, which holds the function itself until -T
// diverts it to the tracing thunk.  On x86-64 the entry is that one
// instruction, so the thunk finds the caller's return address on the stack
// as the function would have; elsewhere it is a function that tail-calls
// through the pointer (the caller printed is the wrapper's where the
// compiler makes no tail call).
#if defined(__x86_64__) && defined(__ELF__)
#if defined(__CET__) && (__CET__ & 1)
#define KR_TRACE_ENDBR "endbr64\n\t"
#else
#define KR_TRACE_ENDBR ""
#endif
#define KR_TRACE_ENTRY(mangled, go, f, params, args)                                            \
  __asm__(".pushsection .text\n\t.globl __wrap_" #mangled "\n\t.type __wrap_" #mangled        \
          ", @function\n\t.p2align 4\n__wrap_" #mangled ":\n\t" KR_TRACE_ENDBR "jmp *" #go       \
          "(%rip)\n\t.size __wrap_" #mangled ", . - __wrap_" #mangled "\n\t.popsection");
#else
#define KR_TRACE_ENTRY(mangled, go, f, params, args)                \
  trace_result<f> trace_wrap_##go params __asm__("__wrap_" #mangled); \
  trace_result<f> trace_wrap_##go params { return go args; }
#endif
