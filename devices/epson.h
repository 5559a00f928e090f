// The Epson printer ("epson"): 1530 x 1980 pixels (8.5 x 11 inches) at 180
// dots per inch, margins 0.25 inch left and 0.5 right, black and white.
#pragma once

#include <cstdio>

struct device;
struct printer_device;

const device* kr_epson_template();

// Prints the device's page on the stream as ESC/P graphics: 0, -1 when a
// buffer cannot be allocated, "ioerror" when the stream fails, or the code
// of reading the page.
int eps_print_page(printer_device* pd, FILE* f);
