// The memory procedures of the graphics library.
//
// A graphics state carries an allocator and its release procedure; paths
// copy them when they are initialised.  Every call names its client with a
// constant text, which diagnostics print.  heap_alloc and heap_free
// (interp/heap.h) have exactly these types.
#pragma once

using kr_alloc_proc = void* (*)(unsigned count, unsigned element_size, const char* client);
using kr_free_proc = void (*)(void* block, unsigned count, unsigned element_size, const char* client);
