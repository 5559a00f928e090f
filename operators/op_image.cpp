// The sampled-image operators: image, imagemask and colorimage.
//
// An operator checks its operands, sets up the image machinery of the
// graphics library in a record of its own and feeds it piece by piece from
// its data sources through a frame on the execution stack, never through a
// recursive call of the interpreter:
//
//   mark (executable null, value 0), source 0 .. 3, held 0 .. 2, index,
//   record
//
// Sources beyond the last are nulls.  `index` is an integer whose value is
// the source to read next and whose size is the number of sources minus
// one; the record is a string ref without access (type_attrs 0x0600, size
// = the record's length, value = its offset).  A procedure source is run by
// pushing the result continuation and a copy of the procedure above the
// frame; the continuation takes the string the procedure left.  A string
// source supplies its bytes on every turn, and a file source the bytes the
// image still needs (at most a chunk at a time), both handed over by the
// step continuation without running anything.
//
// A multi-source image collects one piece per source before the machinery
// can paint, and the machinery keeps pointers into the pieces meanwhile:
// the pieces of the cycle so far are kept in the frame's `held` slots, so
// that a restore run by a later source cannot discard them (restore refuses
// while the execution stack refers to newer objects).
//
// An empty piece ends the image with the rows received so far painted; a
// file that ends before the image is complete ends it with ioerror.
// Records live on the heap on the list of frame-owned records; one left
// behind by an error, stop or exit is released with its row buffer by the
// next frame-owned operation.
#include <cstring>

#include "operators/op_image.h"

#include "graphics/image.h"
#include "interp/exec.h"
#include "interp/frame_owned.h"
#include "interp/heap.h"
#include "interp/objutil.h"
#include "interp/stream.h"
#include "operators/op_filter.h"
#include "operators/op_gstate.h"
#include "operators/op_support.h"

namespace {

constexpr uint16_t ta_record = 0x0600;  // a string without access
constexpr int max_sources = 8;
constexpr int first_source = 1, first_held = first_source + max_sources;
constexpr int index_slot = first_held + max_sources - 1, handle_slot = index_slot + 1;
constexpr int frame_size = handle_slot + 1;
constexpr int frame_room = frame_size + 2;  // with a continuation and a source running
constexpr unsigned file_chunk = 2048;       // bytes a file source gives at a time
constexpr const char* setup_client = "image_setup";
constexpr const char* quit_client = "image_continue(quit)";
constexpr const char* finished_client = "image_continue(finished)";
constexpr const char* file_client = "image file data";

struct image_record {
  frame_owned base;
  const char* release_client;  // who releases the record: quit or finished
  uint8_t* file_data[max_sources];
  uint16_t file_size[max_sources];
  image_state is;
};
static_assert(sizeof(image_record) < 65536, "a record's length fits a ref's size");

void release_record(frame_owned* r) {
  auto* rec = reinterpret_cast<image_record*>(r);
  kr_image_release(&rec->is);
  for (int i = 0; i < max_sources; i++)
    if (rec->file_data[i]) heap_free_bytes(rec->file_data[i], file_client);
  heap_free(rec, 1, sizeof(image_record), rec->release_client);
}

const frame_kind image_frame = {ta_record, sizeof(image_record), handle_slot, 0, release_record};

// The frame whose handle is es_top, with its record.
struct frame_view {
  ref* base;  // the mark
  image_record* rec;
  ref* source(int i) const { return base + first_source + i; }
  ref* held(int i) const { return base + first_held + i; }
  ref* index() const { return base + index_slot; }
};

bool frame_at_top(frame_view* f) {
  f->base = es_top - handle_slot;
  f->rec = reinterpret_cast<image_record*>(frame_owned_at(es_top, &image_frame));
  return f->rec != nullptr;
}

// Removes the frame (es_top is its handle) and releases the record.
void end_frame(const frame_view& f, const char* client) {
  f.rec->release_client = client;
  frame_owned_end(&f.rec->base);
  es_top = f.base - 1;
}

// Procedures by the operator they work for, so that errors they raise are
// reported as that operator's.
enum image_kind { kind_image, kind_imagemask, kind_colorimage };

template <int K>
int image_step(ref* op);

// Hands one piece of source `i` to the machinery.  0 more wanted, 1 the
// image is done (complete, or ended by an empty piece), or an error; on 1
// or an error the frame is gone.
int feed(const frame_view& f, int i, const uint8_t* bytes, uint32_t length, const ref* piece) {
  const int last = f.index()->size;
  if (piece && i < last) *f.held(i) = *piece;
  const int code = kr_image_next(&f.rec->is, bytes, length);
  if (i == last)
    for (int k = 0; k < last; k++) make_null(f.held(k));
  if (code < 0) {
    end_frame(f, quit_client);
    return code;
  }
  if (code == 1 || length == 0) {
    end_frame(f, finished_client);
    return 1;
  }
  f.index()->value = i == last ? 0 : uint32_t(i + 1);
  return 0;
}

// Reads the piece of file source i: as much as the image still needs, at
// most a chunk, or for a later source of a cycle the length of the cycle's
// first piece.
int feed_file(const frame_view& f, int i, const ref* file) {
  image_record* rec = f.rec;
  uint32_t want = kr_image_bytes_wanted(&rec->is);
  if (want > file_chunk) want = file_chunk;
  if (rec->is.planes_received > 0) want = rec->is.piece_length;
  if (want > rec->file_size[i]) {
    if (rec->file_data[i]) heap_free_bytes(rec->file_data[i], file_client);
    rec->file_size[i] = 0;
    rec->file_data[i] = static_cast<uint8_t*>(heap_alloc_bytes(want, file_client));
    if (!rec->file_data[i]) {
      end_frame(f, quit_client);
      return e_VMerror;
    }
    rec->file_size[i] = static_cast<uint16_t>(want);
  }
  stream* s = exec_file_stream(file);
  if (s) stream_read_begin(s);
  const uint32_t n = s ? stream_read_bytes(s, rec->file_data[i], want) : 0;
  // A filter whose source is a procedure may have to run it first; the
  // step then reads again.
  if (s && stream_read_end(s) == filter_wait) return filter_wait;
  if (n == want) return feed(f, i, rec->file_data[i], n, nullptr);
  // The file ended early: the rows it completed are painted.
  if (n > 0 && f.index()->size == 0) {
    const int code = feed(f, i, rec->file_data[i], n, nullptr);
    if (code != 0) return code;
  }
  end_frame(f, quit_client);
  return e_ioerror;
}

// Runs after a procedure source: its piece is the top operand.
template <int K>
int image_continue(ref* op) {
  frame_view f;
  if (!frame_at_top(&f)) return e_unknownerror;
  if (op < os_base) {
    end_frame(f, quit_client);
    return e_stackunderflow;
  }
  if (!r_has_type(op, t_string)) {
    end_frame(f, quit_client);
    return e_typecheck;
  }
  if (!has_read(op)) {
    end_frame(f, quit_client);
    return e_invalidaccess;
  }
  const int i = int(f.index()->value);
  const int code = feed(f, i, r_bytes(op), op->size, op);
  if (code < 0) return code;
  pop_to(op, 1);
  return code == 1 ? estack_changed : image_step<K>(os_top);
}

// Reads the next source: runs a procedure, or hands over a string's or a
// file's bytes and comes back through the interpreter for the next piece.
template <int K>
int image_step(ref*) {
  frame_view f;
  if (!frame_at_top(&f)) return e_unknownerror;
  const int i = int(f.index()->value);
  const ref src = *f.source(i);
  if (r_is_array_like(&src)) {
    make_internal_op(++es_top, image_continue<K>);
    *++es_top = src;
    return estack_changed;
  }
  int code = r_has_type(&src, t_string) ? feed(f, i, r_bytes(&src), src.size, &src) : feed_file(f, i, &src);
  if (code < 0) return code;
  if (code == filter_wait) {
    ref resume;
    make_internal_op(&resume, image_step<K>);
    return filter_call_out(exec_file_stream(&src), &resume);
  }
  if (code == 0) make_internal_op(++es_top, image_step<K>);
  return estack_changed;
}

// A data source: a string or a readable file, or a procedure (an array or
// packed array with both the e and the x bit).
}  // namespace

int image_check_source(const ref* r) {
  if (r_has_type(r, t_string)) return has_read(r) ? 0 : e_invalidaccess;
  if (r_has_type(r, t_file)) return (r->type_attrs & a_read) && exec_file_stream(r) ? 0 : e_invalidaccess;
  if (r_is_array_like(r)) return r_has_attrs(r, a_executable | a_execute) ? 0 : e_invalidaccess;
  return e_typecheck;
}

namespace {

int check_source(const ref* r) { return image_check_source(r); }

// Starts an image whose operands are checked: the machinery is set up,
// the frame pushed and the operands removed.
template <int K>
int image_begin(const image_request& q) {
  CHECK_ESTACK(frame_room);
  if (q.width <= 0 || q.height < 0) return e_undefinedresult;
  if (q.height == 0) {
    pop_to(q.first + q.operands - 1, q.operands);
    return 0;
  }
  ref m[6];
  KR_TRY(load_matrix_operand(q.matrix, m));
  auto* rec = static_cast<image_record*>(heap_alloc(1, sizeof(image_record), setup_client));
  if (!rec) return e_VMerror;
  memset(rec, 0, sizeof *rec);
  rec->release_client = quit_client;
  const auto* mat = reinterpret_cast<const matrix*>(m);
  int code;
  if (q.components == 0) {
    code = kr_imagemask_init(&rec->is, current_gstate(), q.width, q.height, q.bits != 0, mat, true);
  } else if (q.params) {
    kr_image_params p = *q.params;
    p.width = q.width, p.height = q.height, p.m = mat;
    code = kr_image_init_params(&rec->is, current_gstate(), &p);
  } else {
    code = kr_image_init(&rec->is, current_gstate(), q.width, q.height, q.bits, q.components, mat);
  }
  if (code < 0) {
    kr_image_release(&rec->is);
    heap_free(rec, 1, sizeof(image_record), setup_client);
    return code;
  }
  ref* base = es_top + 1;
  make_tasv(base, ta_exec_null, 0, 0);
  for (int i = 0; i < max_sources; i++) {
    if (i < q.count)
      base[first_source + i] = q.sources[i];
    else
      make_null(base + first_source + i);
  }
  for (int i = 0; i < max_sources - 1; i++) make_null(base + first_held + i);
  make_tasv(base + index_slot, ta_integer, static_cast<uint16_t>(q.count - 1), 0);
  frame_owned_add(&rec->base, &image_frame, base + handle_slot);
  es_top = base + handle_slot;
  pop_to(q.first + q.operands - 1, q.operands);
  const int step = image_step<K>(os_top);
  return step < 0 ? step : estack_changed;
}

// The operand forms: width and height integers, the sources checked, then
// the common start.
template <int K>
int image_setup(image_request q) {
  CHECK_ESTACK(frame_room);
  ref* w = q.first;
  ref* h = q.first + 1;
  CHECK_TYPE(w, t_integer);
  CHECK_TYPE(h, t_integer);
  for (int i = 0; i < q.count; i++) KR_TRY(check_source(q.sources + i));
  q.width = r_int(w), q.height = r_int(h);
  q.matrix = q.first + 3;
  return image_begin<K>(q);
}

// The bits operand: an integer (typecheck) in 0 .. 8 (rangecheck); the
// machinery takes 1, 2, 4 and 8.
int check_bits(const ref* r) {
  CHECK_TYPE(r, t_integer);
  return r_int(r) < 0 || r_int(r) > 8 ? e_rangecheck : 0;
}

}  // namespace

// width height bits matrix proc image, or dict image
int op_image(ref* op) {
  if (r_has_type(op, t_dict)) return image_dict(op, false, nullptr);
  KR_TRY(check_bits(op - 2));
  image_request q{};
  q.first = op - 4, q.operands = 5, q.sources = op, q.count = 1, q.bits = r_int(op - 2), q.components = 1;
  return image_setup<kind_image>(q);
}

// width height invert matrix proc imagemask, or dict imagemask
int op_imagemask(ref* op) {
  if (r_has_type(op, t_dict)) return image_dict(op, true, nullptr);
  CHECK_TYPE(op - 2, t_boolean);
  image_request q{};
  q.first = op - 4, q.operands = 5, q.sources = op, q.count = 1, q.bits = r_bool(op - 2) ? 1 : 0;
  return image_setup<kind_imagemask>(q);
}

int image_begin_image(const image_request& q) { return image_begin<kind_image>(q); }
int image_begin_mask(const image_request& q) { return image_begin<kind_imagemask>(q); }

// width height bits matrix proc0 [proc1 ...] multi ncomp colorimage
int op_colorimage(ref* op) {
  CHECK_TYPE(op, t_integer);
  CHECK_TYPE(op - 1, t_boolean);
  const int ncomp = r_int(op);
  if (ncomp < 0 || ncomp > 4 || ncomp == 0 || ncomp == 2) return e_rangecheck;
  const bool multi = ncomp > 1 && r_bool(op - 1);
  const int sources = multi ? ncomp : 1;
  const int operands = sources + 6;
  if (op - os_base + 1 < operands) return e_stackunderflow;
  ref* first = op - operands + 1;
  KR_TRY(check_bits(first + 2));
  image_request q{};
  q.first = first, q.operands = operands, q.sources = first + 4, q.count = sources;
  q.bits = r_int(first + 2), q.components = ncomp == 1 ? 1 : multi ? -ncomp : ncomp;
  return image_setup<kind_colorimage>(q);
}

int image_ops_init(ref*) {
  op_set_internal_owner(image_step<kind_image>, "image");
  op_set_internal_owner(image_continue<kind_image>, "image");
  op_set_internal_owner(image_step<kind_imagemask>, "imagemask");
  op_set_internal_owner(image_continue<kind_imagemask>, "imagemask");
  op_set_internal_owner(image_step<kind_colorimage>, "colorimage");
  op_set_internal_owner(image_continue<kind_colorimage>, "colorimage");
  return 0;
}

