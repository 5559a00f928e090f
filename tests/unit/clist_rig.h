// A command list recording a bare target device of any size into a
// temporary file, for the command-list tests and the command-list fuzz
// target alike.
#pragma once

#include <cstdio>

#include "devices/clist.h"
#include "interp/heap.h"

struct clist_rig {
  device target{};
  clist_device cl{};
  uint8_t* buffer = nullptr;
  FILE* file = nullptr;
  clist_rig(int width, int height, int depth, uint32_t size) {
    target.record_size = sizeof(device);
    target.name = "test page";
    target.width = static_cast<int16_t>(width), target.height = static_cast<int16_t>(height);
    target.x_resolution = target.y_resolution = 72;
    target.depth = static_cast<uint16_t>(depth);
    target.max_rgb_value = depth == 1 ? 1 : 255;
    buffer = static_cast<uint8_t*>(heap_alloc_bytes(size, "test clist buffer"));
    file = tmpfile();
    cl = *clist_template();
    cl.target = &target;
    cl.buffer = buffer;
    cl.buffer_size = size;
    cl.file = file;
  }
  ~clist_rig() {
    clist_release(&cl);
    if (file) fclose(file);
    if (buffer) heap_free_bytes(buffer, "test clist buffer");
  }
  clist_rig(const clist_rig&) = delete;
  clist_rig& operator=(const clist_rig&) = delete;
};
