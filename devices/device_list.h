// The built-in device list, in its order: "vga", "ega", "bgi", "epson".
#pragma once

// The name of device i of the list, or null past its end.
const char* kr_device_list_name(int i);
