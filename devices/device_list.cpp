// The names of the built-in devices, in list order.
#include "devices/device_list.h"

namespace {
const char* const names[] = {"vga", "ega", "bgi", "epson"};
}

const char* kr_device_list_name(int i) {
  return i >= 0 && i < static_cast<int>(sizeof names / sizeof names[0]) ? names[i] : nullptr;
}
