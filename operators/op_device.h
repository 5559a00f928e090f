// The device side of start-up: the device prototypes, the initial null
// device, and the program's device hooks (flush after each command-line
// text, close at exit).
#pragma once

struct kr_state;

// Makes the device prototypes and selects the null device on st.  The
// graphics-state set-up calls it once per start-up, after the device
// operators' initialization routine.  0 or VMerror.
int device_startup(kr_state* st);
