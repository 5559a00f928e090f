// Filters: streams over streams that decode the data they read from their
// source, or encode the data written to them into their target.
//
// A filter is a stream whose `filter` field holds its state; its source or
// target is the stream in `underlying`: a file, a string, another filter,
// or one of the two leaves that stand for a PostScript procedure.  A
// decoding filter takes its input straight out of its source's buffer and
// moves the source's cursor past exactly the bytes it used, so that after
// the filter's end-of-data marker the source goes on where the encoded data
// ended (a program read through `currentfile` continues after its data).
//
// Procedures.  The stream layer never runs PostScript.  A procedure source
// is a leaf that delivers the strings it is given (stream_source_supply);
// when it is empty a filter's fill stops with nothing, `waited` set, and
// the operator reading the filter runs the procedure through the
// interpreter loop and then runs again (operators/op_filter.cpp).  So that
// the operator can start over, the filter keeps, while an operator reads
// it, every byte from the mark set when the operator began
// (stream_read_begin): on a wait the cursor goes back to the mark and
// the operator's second run reads the same bytes again, then the new ones.
// A procedure target is a leaf that collects what is written to it until
// the operator that wrote it hands the bytes to the procedure.
#pragma once

#include <cstdint>

#include "interp/ref.h"
#include "interp/stream.h"

// The filters by name: the one list of them.  Each has its class,
// filter_class_<name>, in one of the interp/stream_filter_*.cpp files.
#define KR_FILTER_LIST(X) \
  X(ASCIIHexDecode)       \
  X(ASCIIHexEncode)       \
  X(ASCII85Decode)        \
  X(ASCII85Encode)        \
  X(RunLengthDecode)      \
  X(RunLengthEncode)      \
  X(LZWDecode)            \
  X(LZWEncode)            \
  X(FlateDecode)          \
  X(FlateEncode)          \
  X(SubFileDecode)        \
  X(ReusableStreamDecode) \
  X(NullEncode)

enum filter_id : uint8_t {
#define KR_X(name) filter_##name,
  KR_FILTER_LIST(KR_X)
#undef KR_X
  filter_id_count
};

// The filter of a name, or -1.
int filter_lookup(const uint8_t* name, unsigned length);
const char* filter_name(filter_id id);
// stream_read (a decoding filter) or stream_write (an encoding one).
uint8_t filter_mode(filter_id id);

// Parameters, checked by the filter operator; the stream layer only keeps
// them inside safe ranges.
struct filter_params {
  bool close_underlying = false;  // CloseSource / CloseTarget
  int early_change = 1;           // LZW: code width grows one code early
  int effort = -1;                // FlateEncode: zlib's level, -1 its default
  int record_size = 0;            // RunLengthEncode: runs stay inside records
  int32_t eod_count = 0;          // SubFileDecode
  const uint8_t* eod_string = nullptr;  // SubFileDecode, copied by the filter
  unsigned eod_length = 0;
  // LZW and Flate decoding: the prediction undone after decoding.
  int predictor = 1;  // 1 none, 2 TIFF, 10 .. 15 PNG
  int colors = 1;
  int bits_per_component = 8;
  int columns = 1;
};

// Opens s as filter `id` over `under` (its source or target, which the
// filter frees with itself when `owns_under`).  0, or VMerror, rangecheck
// (parameters out of range) or typecheck (under goes the wrong way).
int stream_filter_open(stream* s, filter_id id, stream* under, bool owns_under, const filter_params* p);

// True when an ASCII85Decode stream ended at its `~>` (not at the end of
// its source).
bool stream_ascii85_marker_seen(const stream* s);

// A stream record on the heap, for a filter to own: a string or procedure
// source or target, or a filter a filter makes for itself.  Freed by the
// owner's close, or by stream_filter_free_stream.
stream* stream_filter_new_stream();
void stream_filter_free_stream(stream* s);  // closes it first

// The procedure leaves, in records of stream_filter_new_stream, owned by
// the filter opened over them.
int stream_open_source(stream* s, const ref* proc);
// A sink keeps, with its procedure, the string its bytes are handed over in.
int stream_open_sink(stream* s, const ref* proc, const ref* string);
bool stream_is_source(const stream* s);
bool stream_is_sink(const stream* s);
// The procedure of a leaf, and a sink's string.
const ref* stream_leaf_proc(const stream* s);
const ref* stream_leaf_string(const stream* s);
// Gives a source the string its procedure returned (copied; empty: the end
// of the data).  0 or VMerror.
int stream_source_supply(stream* s, const uint8_t* bytes, unsigned n);
// The bytes written to a sink and not yet handed on (*bytes: where).
unsigned stream_sink_pending(const stream* s, const uint8_t** bytes);
void stream_sink_clear(stream* s);

// For the operators that read a filter.  A read that stopped because a
// procedure source is empty ends with filter_wait: the filter is back where
// the read began and the procedure must run before the read is repeated.
constexpr int filter_wait = 2;
void filter_read_begin(stream* s);
int filter_read_end(stream* s);  // 0, filter_wait, or ioerror (bad data)
inline void stream_read_begin(stream* s) {
  if (s->filter) filter_read_begin(s);
}
inline int stream_read_end(stream* s) { return s->filter ? filter_read_end(s) : 0; }
// True when s, or a stream below it, stopped to wait for a procedure.
bool stream_wants_input(const stream* s);
// The procedure source at the bottom of s's sources, or null.
stream* stream_filter_source_leaf(stream* s);
// The stream that closing s closes with it (CloseSource, CloseTarget), or
// null.  Leaves and the filters a filter made for itself are closed by
// its close procedure instead.  stream_filter_open sets it to the source
// or target when close_underlying is true; set_closes changes it (a
// reusable stream closes the source below the filters it made).
stream* stream_filter_closes(const stream* s);
void stream_filter_set_closes(stream* s, stream* other);
// The filter at the bottom of s's targets whose target is a procedure, or
// null.
stream* stream_filter_sink_owner(stream* s);
// Takes the sink from its owner: the owner's close still finishes its data
// into it but leaves it for the caller to free.
stream* stream_filter_keep_sink(stream* owner);
// True when the filter, or a source below it, is fed by a procedure.
bool stream_filter_calls_out(const stream* s);

// ReusableStreamDecode reads its whole source when it is made: 0 done,
// filter_wait (a procedure must run first: call again after it), or
// ioerror, VMerror, limitcheck.
int stream_filter_load(stream* s);
bool stream_filter_loading(const stream* s);
// Positions a reusable stream at its start (resetfile); -1 for others.
int stream_filter_reset(stream* s);
