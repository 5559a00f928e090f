// The filter operator: its operand forms and parameters, and the making of
// the filter file over its source or target.
//
//   source [dict] /Name filter                    decoding filters
//   target [dict] /Name filter                    encoding filters
//   source [dict] EODCount EODString /SubFileDecode filter
//   source dict /SubFileDecode filter             (the two in the dict)
//   target [dict] recordsize /RunLengthEncode filter
//
// A source or target is a file, a string or a procedure.  A string or
// procedure gets a stream record of its own on the heap that the filter
// owns; a file is the file's own stream.  Parameters are checked here, top
// down, before anything is made: wrong types are typecheck, values out of
// range rangecheck, an unknown filter undefined.  ReusableStreamDecode
// reads its source (through the filters its Filter entry names) before the
// operator returns; a procedure source runs through the interpreter loop
// meanwhile and the reading goes on afterwards (reusable_resume).
#include <cstring>

#include "interp/heap.h"
#include "interp/names.h"
#include "operators/op_file.h"
#include "operators/op_filter.h"
#include "operators/op_support.h"

namespace {

constexpr unsigned sink_string_size = 4096;  // what a procedure target gets at a time
constexpr int max_chain = 8;                 // filters a reusable stream's Filter entry may name

// ---- parameters -------------------------------------------------------------------

// The value of key in dict: 1 found, 0 absent.
int dict_get(const ref* dict, const char* key, ref** value) {
  ref name;
  if (name_ref(reinterpret_cast<const uint8_t*>(key), static_cast<unsigned>(strlen(key)), &name,
               name_lookup_only) < 0)
    return 0;
  return dict_find(dict, &name, value) == 1 ? 1 : 0;
}

int get_bool(const ref* dict, const char* key, bool* out) {
  ref* v;
  if (!dict || !dict_get(dict, key, &v)) return 0;
  CHECK_TYPE(v, t_boolean);
  *out = r_bool(v);
  return 0;
}

int get_int(const ref* dict, const char* key, int32_t lo, int32_t hi, int* out) {
  ref* v;
  if (!dict || !dict_get(dict, key, &v)) return 0;
  CHECK_TYPE(v, t_integer);
  if (r_int(v) < lo || r_int(v) > hi) return e_rangecheck;
  *out = static_cast<int>(r_int(v));
  return 0;
}

int set_eod_string(const ref* s, filter_params* p) {
  CHECK_TYPE(s, t_string);
  CHECK_READ(s);
  p->eod_string = r_bytes(s);
  p->eod_length = s->size;
  return 0;
}

int set_eod_count(const ref* n, filter_params* p) {
  CHECK_TYPE(n, t_integer);
  if (r_int(n) < 0) return e_rangecheck;
  p->eod_count = r_int(n);
  return 0;
}

// The entries of a parameter dictionary that filter `id` takes (for
// SubFileDecode the end's entries only when the operands gave none).
int dict_params(filter_id id, const ref* dict, filter_params* p, bool eod_given = false) {
  if (!dict) return 0;
  CHECK_READ(dict);
  const bool decoding = filter_mode(id) == stream_read;
  KR_TRY(get_bool(dict, decoding ? "CloseSource" : "CloseTarget", &p->close_underlying));
  switch (id) {
    case filter_LZWDecode:
    case filter_LZWEncode:
      KR_TRY(get_int(dict, "EarlyChange", 0, 1, &p->early_change));
      [[fallthrough]];
    case filter_FlateDecode:
    case filter_FlateEncode:
      KR_TRY(get_int(dict, "Predictor", 1, 15, &p->predictor));
      KR_TRY(get_int(dict, "Colors", 1, 60, &p->colors));
      KR_TRY(get_int(dict, "BitsPerComponent", 1, 16, &p->bits_per_component));
      KR_TRY(get_int(dict, "Columns", 1, 1 << 24, &p->columns));
      if (id == filter_FlateEncode) KR_TRY(get_int(dict, "Effort", -1, 9, &p->effort));
      break;
    case filter_SubFileDecode: {
      ref* v;
      if (eod_given) break;
      if (dict_get(dict, "EODCount", &v)) KR_TRY(set_eod_count(v, p));
      if (dict_get(dict, "EODString", &v)) KR_TRY(set_eod_string(v, p));
      break;
    }
    default:
      break;
  }
  return 0;
}

// The filter named by a name object: its id, undefined, or typecheck.
int filter_of(const ref* name, filter_id* id) {
  CHECK_TYPE(name, t_name);
  const name_entry* e = name_entry_of(name);
  const int i = filter_lookup(name_chars(e), e->size);
  if (i < 0) return e_undefined;
  *id = static_cast<filter_id>(i);
  return 0;
}

// ---- sources and targets ------------------------------------------------------------

// A source or target of the right kind: 0 or an error.
int check_end(const ref* r, uint8_t mode) {
  if (r_has_type(r, t_file)) {
    const stream* s = r->value ? vm_ptr<stream>(r->value) : nullptr;
    const uint16_t access = mode == stream_read ? a_read : a_write;
    if (!s || s->mode != mode || !(r->type_attrs & access)) return e_invalidaccess;
    return 0;
  }
  if (r_has_type(r, t_string)) return mode == stream_read ? (has_read(r) ? 0 : e_invalidaccess)
                                                          : (has_write(r) ? 0 : e_invalidaccess);
  if (r_is_array_like(r) && r_is_executable(r)) return r_has_attrs(r, a_execute) ? 0 : e_invalidaccess;
  return e_typecheck;
}

// The stream of a checked source or target; *owned when it was made here.
int open_end(const ref* r, uint8_t mode, stream** out, bool* owned) {
  *owned = false;
  if (r_has_type(r, t_file)) {
    *out = vm_ptr<stream>(r->value);
    return 0;
  }
  stream* s = stream_filter_new_stream();
  if (!s) return e_VMerror;
  int code = 0;
  if (r_has_type(r, t_string)) {
    if (mode == stream_read)
      stream_open_string_read(s, r_bytes(r), r->size);
    else
      stream_open_string_write(s, r_bytes(r), r->size);
  } else if (mode == stream_read) {
    code = stream_open_source(s, r);
  } else {
    void* chars = alloc(sink_string_size, 1, "filter(target string)");
    ref str;
    if (chars) make_string(&str, ta_string, sink_string_size, chars);
    code = chars ? stream_open_sink(s, r, &str) : e_VMerror;
  }
  if (code < 0) {
    stream_filter_free_stream(s);
    return code;
  }
  *out = s;
  *owned = true;
  return 0;
}

// Opens a filter in a heap record over *under, which becomes it.
int chain_filter(filter_id id, const filter_params* p, stream** under, bool* owned) {
  stream* s = stream_filter_new_stream();
  if (!s) return e_VMerror;
  const int code = stream_filter_open(s, id, *under, *owned, p);
  if (code < 0) {
    stream_filter_free_stream(s);
    return code;
  }
  *under = s;
  *owned = true;
  return 0;
}

// The filters a reusable stream's Filter entry names, with their
// DecodeParms: checked into ids[] and params[], *count of them.
int chain_params(const ref* dict, filter_id* ids, filter_params* params, int* count) {
  *count = 0;
  ref* names;
  if (!dict || !dict_get(dict, "Filter", &names)) return 0;
  ref* parms = nullptr;
  if (!dict_get(dict, "DecodeParms", &parms)) parms = nullptr;
  const bool one = r_has_type(names, t_name);
  if (!one && !r_is_array_like(names)) return e_typecheck;
  const int n = one ? 1 : names->size;
  if (n > max_chain) return e_limitcheck;
  if (parms && !r_has_type(parms, t_null) && (one ? !r_has_type(parms, t_dict) : !r_is_array_like(parms)))
    return e_typecheck;
  for (int i = 0; i < n; i++) {
    ref name, parm;
    make_null(&parm);
    if (one) {
      name = *names;
      if (parms) parm = *parms;
    } else {
      if (r_is_packed(names) || (parms && r_is_packed(parms))) return e_typecheck;
      name = r_refs(names)[i];
      if (parms && !r_has_type(parms, t_null) && i < parms->size) parm = r_refs(parms)[i];
    }
    KR_TRY(filter_of(&name, &ids[i]));
    if (filter_mode(ids[i]) != stream_read || ids[i] == filter_ReusableStreamDecode) return e_typecheck;
    if (!r_has_type(&parm, t_null) && !r_has_type(&parm, t_dict)) return e_typecheck;
    KR_TRY(dict_params(ids[i], r_has_type(&parm, t_dict) ? &parm : nullptr, &params[i]));
  }
  *count = n;
  return 0;
}

// Goes on reading a reusable stream whose source's procedure has run; the
// new file is the top operand.
int reusable_resume(ref* op) {
  CHECK_TYPE(op, t_file);
  stream* s = vm_ptr<stream>(op->value);
  if (!op->value || !stream_filter_loading(s)) return 0;
  const int code = stream_filter_load(s);
  if (code != filter_wait) return code;
  ref resume;
  make_internal_op(&resume, reusable_resume);
  return filter_call_out(s, &resume);
}

int op_filter(ref* op) {
  filter_id id;
  KR_TRY(filter_of(op, &id));
  const uint8_t mode = filter_mode(id);
  filter_params p;
  ref* below = op - 1;
  const ref* dict = nullptr;
  bool eod_given = false;
  // The entries below the stack are guards of no type: a missing operand
  // fails its type test.
  if (id == filter_SubFileDecode && !r_has_type(below, t_dict)) {
    KR_TRY(set_eod_string(below, &p));
    KR_TRY(set_eod_count(below - 1, &p));
    below -= 2;
    eod_given = true;
  } else if (id == filter_RunLengthEncode && !r_has_type(below, t_dict)) {
    CHECK_TYPE(below, t_integer);
    if (r_int(below) < 0) return e_rangecheck;
    p.record_size = static_cast<int>(r_int(below));
    below--;
  }
  if (below >= os_base && r_has_type(below, t_dict)) dict = below--;
  if (below < os_base) return e_stackunderflow;
  KR_TRY(dict_params(id, dict, &p, eod_given));
  if (p.predictor != 1) return e_rangecheck;  // prediction is not undone (yet)
  filter_id chain_ids[max_chain];
  filter_params chain[max_chain];
  int chain_count = 0;
  if (id == filter_ReusableStreamDecode) KR_TRY(chain_params(dict, chain_ids, chain, &chain_count));
  for (int i = 0; i < chain_count; i++)
    if (chain[i].predictor != 1) return e_rangecheck;
  KR_TRY(check_end(below, mode));

  // Everything is checked: make the streams.
  stream* under;
  bool owned;
  KR_TRY(open_end(below, mode, &under, &owned));
  stream* source = owned ? nullptr : under;
  for (int i = 0; i < chain_count; i++) {
    const int code = chain_filter(chain_ids[i], &chain[i], &under, &owned);
    if (code < 0) {
      if (owned) stream_filter_free_stream(under);
      return code;
    }
  }
  stream* s = file_new_record();
  if (!s) {
    if (owned) stream_filter_free_stream(under);
    return e_VMerror;
  }
  int code = stream_filter_open(s, id, under, owned, &p);
  if (code < 0) {
    if (owned) stream_filter_free_stream(under);
    file_free_record(s);
    return code;
  }
  if (id == filter_ReusableStreamDecode) {
    stream_filter_set_closes(s, p.close_underlying ? source : nullptr);
    code = stream_filter_load(s);
    if (code < 0) {
      s->procs->close(s);
      file_free_record(s);
      return code;
    }
  }
  ref file;
  file_adopt_filter(s, &file);
  *below = file;
  pop_to(op, static_cast<int>(op - below));
  if (code == filter_wait) {
    ref resume;
    make_internal_op(&resume, reusable_resume);
    return filter_call_out(s, &resume);
  }
  return 0;
}

int filter_init(ref*) {
  op_set_internal_owner(reusable_resume, "filter");
  filter_callout_init();
  return 0;
}

}  // namespace

extern const op_def op_defs_filter[] = {
    {"2filter", op_filter},
    {nullptr, filter_init},
};
