// Timing for the benchmarks: the best of five rounds of at least 40 ms,
// and pairs of cases timed in turns so that both see the same machine.
#pragma once

#include <algorithm>
#include <chrono>

using clock_type = std::chrono::steady_clock;

// Seconds per run of f in one round of at least 40 ms.
template <class F>
double round_of(F& f) {
  long runs = 0;
  const auto t0 = clock_type::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 8; i++) f();
    runs += 8;
    elapsed = std::chrono::duration<double>(clock_type::now() - t0).count();
  } while (elapsed < 0.04);
  return elapsed / runs;
}

// The best of five rounds.
template <class F>
double time_per_run(F f) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) best = std::min(best, round_of(f));
  return best;
}

// The best of five rounds of each, taken in turns so that both see the
// same machine.
template <class F, class G>
void time_pair(F f, G g, double* tf, double* tg) {
  *tf = *tg = 1e30;
  for (int round = 0; round < 5; round++) {
    *tf = std::min(*tf, round_of(f));
    *tg = std::min(*tg, round_of(g));
  }
}
