// The page-file devices, in the order of the built-in list after "epson":
// "pbm", "pgm", "ppm", "png", "pnggray", "pngmono".
#pragma once

struct device;

constexpr int kr_page_file_device_count = 6;
const device* kr_page_file_template(int i);

// The zlib level of PNG pages.
constexpr int kr_png_compression = 6;
