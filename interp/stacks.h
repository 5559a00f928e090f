// The three stacks of the interpreter and the error object.
//
// Operand stack: 800 slots from os_base to os_limit; os_top is the topmost
// operand (os_base - 1 when empty).  Ten guard entries below os_base carry a
// type that matches nothing, so an operator that reads below the bottom fails
// its type test; ten spare slots above os_limit receive the error object.
// os_floor[n] is the slot that must be occupied when n operands are present.
//
// Execution stack: 150 slots, and es_reserve more while error handlers run,
// so that an error raised near the limit can still be handled.  Dictionary
// stack: 20 slots, systemdict and userdict at the bottom.
#pragma once

#include "interp/ref.h"

constexpr int os_size = 800;
constexpr int os_guard = 10;
constexpr int es_size = 150;
constexpr int es_reserve = 50;
constexpr int ds_size = 20;

extern ref* os_base;
extern ref* os_top;
extern ref* os_limit;
extern ref* os_floor[6];  // os_floor[n], n = 1 .. 5

extern ref* es_base;
extern ref* es_top;
extern ref* es_limit;

extern ref* ds_base;
extern ref* ds_top;
extern ref* ds_limit;

// The object being executed when the interpreter last left with an error.
extern ref error_object;

// Sets the stacks up with the first n dictionary-stack slots in use.
void exec_stacks_init(int n);

inline int os_count() { return static_cast<int>(os_top - os_base + 1); }
inline int es_count() { return static_cast<int>(es_top - es_base + 1); }
inline int ds_count() { return static_cast<int>(ds_top - ds_base + 1); }

// Room for n more operands.
inline bool os_room(int n) { return os_limit - os_top >= n; }
inline bool es_room(int n) { return es_limit - es_top >= n; }

// The systemdict and userdict slots.
inline ref* systemdict_slot() { return ds_base; }
inline ref* userdict_slot() { return ds_base + 1; }
