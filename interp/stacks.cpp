// Storage of the three stacks.
#include "interp/stacks.h"

namespace {
ref os_store[os_guard + os_size + os_guard];
ref es_store[es_size + es_reserve + 2];  // spare: exec_object pushes its markers untested
ref ds_store[ds_size];
}  // namespace

ref* os_base = os_store + os_guard;
ref* os_top = os_base - 1;
ref* os_limit = os_base + os_size - 1;
ref* os_floor[6];
ref* es_base = es_store;
ref* es_top = es_store - 1;
ref* es_limit = es_store + es_size - 1;
ref* ds_base = ds_store;
ref* ds_top = ds_store;
ref* ds_limit = ds_store + ds_size - 1;
ref error_object;

void exec_stacks_init(int n) {
  os_top = os_base - 1;
  os_limit = os_base + os_size - 1;
  for (int i = 1; i <= os_guard; i++) make_tasv(os_base - i, ta_guard, 0, 0);
  for (int i = 0; i < os_guard; i++) make_null(os_limit + 1 + i);
  os_floor[0] = os_base - 1;
  // With two operands on the stack os_top is os_base + 1, which equals os_floor[2], so one pointer
  // comparison checks the operand count.
  for (int i = 1; i <= 5; i++) os_floor[i] = os_base + (i - 1);
  es_top = es_base - 1;
  // The reserve and spare slots stay above this limit, so es_room does not count them.
  es_limit = es_base + es_size - 1;
  // Dictionary slots are not written here; n = 2 puts the top at the userdict slot.
  ds_top = ds_base + (n - 1);
  ds_limit = ds_base + ds_size - 1;
}
