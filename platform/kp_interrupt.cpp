// The interrupt request (platform/kp.h): a flag that a signal handler sets.
#include "platform/kp.h"

volatile sig_atomic_t kp_interrupt_flag;
