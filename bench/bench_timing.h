// Wall-clock timing for the benchmarks: the best of five rounds of at least
// 40 ms each, so that a run on a busy machine still shows what the code
// costs when it is not interrupted.
#pragma once

#include <algorithm>
#include <chrono>

namespace bench {

using clock_type = std::chrono::steady_clock;

// Seconds per run of f in one round of at least 40 ms, f run `batch` times
// between looks at the clock.
template <int batch = 8, class F>
double round_of(F& f) {
  long runs = 0;
  const auto t0 = clock_type::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < batch; i++) f();
    runs += batch;
    elapsed = std::chrono::duration<double>(clock_type::now() - t0).count();
  } while (elapsed < 0.04);
  return elapsed / runs;
}

// The best of five rounds.
template <int batch = 8, class F>
double time_per_run(F f) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) best = std::min(best, round_of<batch>(f));
  return best;
}

// The best of five rounds of each, taken in turns so that both see the
// same machine.
template <int batch = 8, class F, class G>
void time_pair(F f, G g, double* tf, double* tg) {
  *tf = *tg = 1e30;
  for (int round = 0; round < 5; round++) {
    *tf = std::min(*tf, round_of<batch>(f));
    *tg = std::min(*tg, round_of<batch>(g));
  }
}

}  // namespace bench
