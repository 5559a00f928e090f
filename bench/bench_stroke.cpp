// Flattening and stroking a path of many curves.
//
// Builds a path of random cubic curves (25 subpaths of 200 curves, up to
// about 200 pixels across each), then times: flattening the whole path at
// flatness 1; stroking it with miter joins, with round caps and joins, and
// with a dash pattern, each polygon handed to a sink that only counts it.
// Prints the work done, the time per unit and the stroke/flatten ratio
// (the ratio is what to compare between runs on a noisy machine).
#include <chrono>
#include <cstdio>
#include <random>

#include "graphics/ctm.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/path_ops.h"
#include "graphics/stroke.h"
#include "interp/heap.h"

namespace {

struct counts {
  long polygons = 0, segments = 0;
};

int count_polygon(void* closure, kx_path* polygon, kr_state*) {
  auto* c = static_cast<counts*>(closure);
  c->polygons++;
  c->segments += polygon->segment_count;
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  kr_state* st = kr_state_alloc(heap_alloc, heap_free);
  if (!st) return 1;
  matrix identity;
  kr_make_identity(&identity);
  kr_setmatrix(st, &identity);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> step(-100, 100);
  const int subpaths = 25, curves_per_subpath = 200;
  for (int s = 0; s < subpaths; s++) {
    double x = 1000 + step(rng), y = 1000 + step(rng);
    kr_moveto(st, x, y);
    for (int i = 0; i < curves_per_subpath; i++) {
      double x1 = x + step(rng), y1 = y + step(rng), x2 = x + step(rng), y2 = y + step(rng);
      x += step(rng), y += step(rng);
      if (int code = kr_curveto(st, x1, y1, x2, y2, x, y); code < 0) {
        fprintf(stderr, "path building failed: %d\n", code);
        return 1;
      }
    }
  }
  const long curves = long(subpaths) * curves_per_subpath;

  // Flattening.
  const int flatten_rounds = 20;
  long lines = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < flatten_rounds; r++) {
    kx_path flat;
    kx_path_init(&flat, heap_alloc, heap_free);
    if (int code = kx_path_flatten(st->path, &flat, 1.0); code < 0) {
      fprintf(stderr, "flattening failed: %d\n", code);
      return 1;
    }
    lines = flat.segment_count;
    kx_path_release(&flat);
  }
  double flatten_time = seconds_since(t0) / flatten_rounds;
  printf("flatten:  %ld curves -> %ld lines in %.3f ms (%.1f ns per line)\n", curves, lines,
         flatten_time * 1e3, flatten_time * 1e9 / double(lines));

  struct variant {
    const char* name;
    int cap, join;
    bool dashed;
  } variants[] = {
      {"miter joins", 0, 0, false},
      {"round caps and joins", 1, 1, false},
      {"dashed [12 6]", 0, 2, true},
  };
  for (const variant& v : variants) {
    kr_setlinewidth(st, 6);
    kr_setlinecap(st, int16_t(v.cap));
    kr_setlinejoin(st, int16_t(v.join));
    float pattern[] = {12, 6};
    kr_setdash(st, pattern, v.dashed ? 2 : 0, 0);
    counts c;
    kx_stroke_sink sink{count_polygon, nullptr, &c};
    const int rounds = 5;
    t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
      c = counts{};
      if (int code = kx_stroke(st->path, st, &sink); code < 0) {
        fprintf(stderr, "stroking failed: %d\n", code);
        return 1;
      }
    }
    double t = seconds_since(t0) / rounds;
    printf("stroke, %-21s %ld polygons (%ld segments) in %.3f ms (%.1f ns per polygon), %.2f x flatten\n",
           v.name, c.polygons, c.segments, t * 1e3, t * 1e9 / double(c.polygons), t / flatten_time);
  }
  kr_state_free(st);
  return 0;
}
