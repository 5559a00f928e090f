// Colour jobs: the frame, the inputs and the continuation.
//
// The frame on the execution stack, from the bottom:
//
//   mark (executable null, value 0), space, table, lookup, tint, extra, handle
//
// The refs keep what the job uses alive against a restore run by one of
// its procedures (restore refuses while the execution stack refers to
// newer objects); the handle is the job's record on the heap, found again
// through the frame-owned list, so that a continuation run from a copy of
// the execution stack or after its frame has gone does nothing harmful.
// While a procedure runs, the continuation and a copy of the procedure lie
// above the handle.
//
// Each input starts with the operand stack `depth` entries deep; the
// continuation finds the procedure's results above that depth.
#include "operators/op_colorjob.h"

#include <cstring>

#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "interp/objutil.h"
#include "operators/op_support.h"

namespace {

constexpr uint16_t ta_record = 0x0600;  // a string without access
constexpr int slot_space = 1, slot_table = 2, slot_lookup = 3, slot_tint = 4, slot_extra = 5, slot_handle = 6;
constexpr int frame_room = slot_handle + 1 + 2;  // with a continuation and a procedure running
constexpr const char* record_client = "colour job";

enum : uint8_t { stage_lookup, stage_tint };

struct color_job {
  frame_owned base;
  uint8_t finish, input, stage, is_pattern;
  uint16_t grid;
  uint32_t next, count;
  uint32_t depth;
  cspace space;  // the space set or painted in
  cspace eval;   // the space the inputs are evaluated in
  float comps[cs_max_comps];
  float dlo[cs_max_comps], dhi[cs_max_comps];
  color result;
};
static_assert(sizeof(color_job) < 65536, "a record's length fits a ref's size");

void release_job(frame_owned* r) { heap_free(r, 1, sizeof(color_job), record_client); }

const frame_kind job_frame = {ta_record, sizeof(color_job), slot_handle, 0, release_job};

uint32_t os_depth() { return uint32_t(os_top - os_base + 1); }

// Ends the frame whose handle is es_top.
void end_job(color_job* job) {
  es_top -= slot_handle + 1;
  frame_owned_end(&job->base);
}

template <int F>
int job_continue(ref* op);

// Pushes the input `next` and the procedure that takes it; on an error the
// frame is gone.
template <int F>
int job_step(color_job* job) {
  ref* frame = es_top - slot_handle;
  if (job->next == job->count) {
    // Everything the finish needs comes out of the frame before it goes.
    const ref space = frame[slot_space], table = frame[slot_table], extra = frame[slot_extra];
    const color_job done = *job;
    end_job(job);
    switch (done.finish) {
      case job_finish_indexed: {
        cspace cs = done.space;
        cs.table = table;
        return color_finish_indexed(&space, cs, done.is_pattern, &table);
      }
      case job_finish_image: return image_finish_table(os_top, &table);
      default:
        return color_finish_color(&space, done.space, done.is_pattern, &extra, done.comps, &done.result);
    }
  }
  const int n = job->input == job_input_index ? 1 : job->eval.ncomp;
  if (os_limit - os_top < n || !es_room(2)) {
    const int code = os_limit - os_top < n ? e_stackoverflow : e_execstackoverflow;
    end_job(job);
    return code;
  }
  job->depth = os_depth();
  ref* in = os_top;
  switch (job->input) {
    case job_input_index: make_int(++in, int32_t(job->next)); break;
    case job_input_lookup: {
      const ref* lookup = frame + slot_lookup;
      const unsigned at = job->next * unsigned(n);
      for (int k = 0; k < n; k++) {
        const float b = at + k < lookup->size ? r_bytes(lookup)[at + k] / 255.0f : 0.0f;
        make_real(++in, job->eval.lo[k] + b * (job->eval.hi[k] - job->eval.lo[k]));
      }
      break;
    }
    case job_input_samples: {
      uint32_t k = job->next;
      for (int c = 0; c < n; c++, k /= job->grid) {
        const float t = job->grid > 1 ? float(k % job->grid) / float(job->grid - 1) : 0.0f;
        make_real(++in, job->dlo[c] + t * (job->dhi[c] - job->dlo[c]));
      }
      break;
    }
    default:
      for (int c = 0; c < n; c++) make_real(++in, job->comps[c]);
      break;
  }
  os_top = in;
  job->stage = job->input == job_input_index ? stage_lookup : stage_tint;
  make_internal_op(++es_top, job_continue<F>);
  *++es_top = frame[job->stage == stage_lookup ? slot_lookup : slot_tint];
  return estack_changed;
}

// Runs after a procedure: its results lie above the job's depth.
template <int F>
int job_continue(ref* op) {
  auto* job = reinterpret_cast<color_job*>(frame_owned_at(es_top, &job_frame));
  if (!job) return e_unknownerror;
  const bool lookup = job->stage == stage_lookup;
  const int expected = lookup ? job->eval.ncomp : job->eval.alt_ncomp;
  const long got = long(os_depth()) - long(job->depth);
  if (got != expected) {
    end_job(job);
    return got < expected ? e_stackunderflow : e_rangecheck;
  }
  float v[cs_max_comps];
  const int code = fetch_numbers(op, expected, v);
  if (code < 0) {
    end_job(job);
    return code;
  }
  if (lookup && (job->eval.family == cs_separation || job->eval.family == cs_devicen)) {
    // The base components are the tint transform's input as they stand.
    CHECK_ESTACK(2);
    job->stage = stage_tint;
    const ref tint = es_top[slot_tint - slot_handle];
    make_internal_op(++es_top, job_continue<F>);
    *++es_top = tint;
    return estack_changed;
  }
  color c;
  if (lookup)
    cspace_device_color(job->eval.family, expected, v, job->eval.lo, job->eval.hi, &c);
  else
    cspace_device_color(job->eval.alt, expected, v, job->eval.alt_lo, job->eval.alt_hi, &c);
  pop_to(op, expected);
  if (job->finish == job_finish_color || job->finish == job_finish_space_color) {
    job->result = c;
  } else {
    const ref* table = es_top - slot_handle + slot_table;
    if (3 * (job->next + 1) <= table->size) color_rgb_bytes(&c, r_bytes(table) + 3 * job->next);
  }
  job->next++;
  return job_step<F>(job);
}

template <int F>
int start(const color_job_request& s) {
  if (!es_room(frame_room)) return e_execstackoverflow;
  auto* job = static_cast<color_job*>(heap_alloc(1, sizeof(color_job), record_client));
  if (!job) return e_VMerror;
  memset(job, 0, sizeof *job);
  job->finish = s.finish;
  job->input = s.input;
  job->is_pattern = s.is_pattern;
  job->count = s.count;
  job->space = *s.space_cs;
  job->eval = *s.eval_cs;
  job->grid = static_cast<uint16_t>(s.grid);
  for (int i = 0; i < cs_max_comps; i++) {
    if (s.comps && i < s.eval_cs->ncomp) job->comps[i] = s.comps[i];
    if (s.dlo) job->dlo[i] = s.dlo[i], job->dhi[i] = s.dhi[i];
  }
  ref* frame = es_top + 1;
  make_tasv(frame, ta_exec_null, 0, 0);
  const ref* given[] = {s.space, s.table, s.lookup, &s.eval_cs->tint, s.extra};
  for (int i = 0; i < 5; i++) {
    if (given[i])
      frame[1 + i] = *given[i];
    else
      make_null(frame + 1 + i);
  }
  frame_owned_add(&job->base, &job_frame, frame + slot_handle);
  es_top = frame + slot_handle;
  return job_step<F>(job);
}

}  // namespace

int color_job_start(const color_job_request& request) {
  switch (request.finish) {
    case job_finish_indexed: return start<job_finish_indexed>(request);
    case job_finish_color: return start<job_finish_color>(request);
    case job_finish_space_color: return start<job_finish_space_color>(request);
    default: return start<job_finish_image>(request);
  }
}

void color_job_init() {
  op_set_internal_owner(job_continue<job_finish_indexed>, "setcolorspace");
  op_set_internal_owner(job_continue<job_finish_color>, "setcolor");
  op_set_internal_owner(job_continue<job_finish_space_color>, "setcolorspace");
  op_set_internal_owner(job_continue<job_finish_image>, "image");
}
