// The BGI layer's state, shared by its driver and drawing files.
#pragma once

struct bgi_state {
  bool graphics;
  int result;
  int max_color;
  int color;
  int fill_pattern;
  int fill_color;
  int line_style;
  char file_name[80];  // the driver file of the last grFileNotFound
};
extern bgi_state bgi;
