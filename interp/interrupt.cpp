// The SIGINT handler behind the interrupt error (see interrupt.h).  It only
// sets a flag: everything else happens where the interpreter looks at it.
// The handler is installed without SA_RESTART, so a blocking read or wait
// returns with EINTR and the reader can take the interrupt.
#include "interp/interrupt.h"

#include <unistd.h>

#include "platform/kp.h"

volatile sig_atomic_t interrupt_newline = 1;

namespace {

bool output_is_terminal;

void on_interrupt(int) {
  if (interrupt_flag) {
    // Not taken since the last one: end as an unhandled SIGINT would, with
    // the scratch files gone.
    kp_remove_registered_files();
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return;
  }
  interrupt_flag = 1;
  if (interrupt_newline && output_is_terminal) {
    ssize_t r = write(1, "\n", 1);
    (void)r;
  }
}

}  // namespace

void interrupt_install() {
  if (!isatty(0)) return;
  output_is_terminal = isatty(1);
  struct sigaction sa = {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}

bool interrupt_take() {
  if (!interrupt_flag) return false;
  interrupt_flag = 0;
  return true;
}
