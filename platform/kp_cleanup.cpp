// Files to delete at exit and on terminating signals, and scratch files.
//
// The registry is a fixed table of names, so that the signal handler needs
// no allocation and no lock: a slot's name is complete before its flag is
// set, and the handler only reads flags and unlinks.  Registering blocks
// the terminating signals while the file is made and entered, so that no
// signal can come between the two and leave an unregistered file behind.
// The handler removes the files, restores the signal's default action and
// raises it again, so the process still ends as the signal asks (the
// parent sees "killed by SIGTERM", not an exit code).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/kp.h"

namespace {

constexpr int slot_count = 16;
constexpr size_t name_size = 4096;
char names[slot_count][name_size];
volatile sig_atomic_t in_use[slot_count];
bool installed;

const int terminating[] = {SIGTERM, SIGHUP, SIGINT};

void on_signal(int sig) {
  kp_remove_registered_files();
  signal(sig, SIG_DFL);
  raise(sig);
}

void run_at_exit() { kp_remove_registered_files(); }

// The handlers and the exit hook, once.
void install() {
  if (installed) return;
  installed = true;
  atexit(run_at_exit);
  for (int sig : terminating) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if (old.sa_handler == SIG_IGN) continue;  // nohup and the like: stay ignored
    if (sig == SIGINT && (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))) continue;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : terminating) sigaddset(&sa.sa_mask, s);
    sigaction(sig, &sa, nullptr);
  }
}

struct signals_blocked {
  sigset_t old;
  signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : terminating) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~signals_blocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

int enter(const char* path) {
  if (strlen(path) >= name_size) return -1;
  for (int i = 0; i < slot_count; i++) {
    if (in_use[i]) continue;
    strcpy(names[i], path);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_use[i] = 1;
    return i;
  }
  return -1;
}

}  // namespace

int kp_remove_at_exit(const char* path) {
  signals_blocked b;
  install();
  return enter(path);
}

void kp_keep_file(int slot) {
  if (slot >= 0 && slot < slot_count) in_use[slot] = 0;
}

void kp_remove_registered_files() {
  for (int i = 0; i < slot_count; i++) {
    if (!in_use[i]) continue;
    in_use[i] = 0;
    unlink(names[i]);
  }
}

FILE* kp_open_scratch_file(const char* suffix, char* path, size_t size, int* slot) {
  const char* dir = getenv("TMPDIR");
  if (!dir || !*dir) dir = P_tmpdir;
  const size_t dl = strlen(dir), sl = strlen(suffix);
  const bool slash = dl > 0 && dir[dl - 1] == '/';
  const size_t need = dl + (slash ? 0 : 1) + strlen("_temp_XXXXXX") + sl + 1;
  if (need > size || need > name_size) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  strcpy(path, dir);
  strcat(path, slash ? "" : "/");
  strcat(path, "_temp_XXXXXX");
  strcat(path, suffix);
  signals_blocked b;
  install();
  const int fd = mkstemps(path, static_cast<int>(sl));
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+b");
  if (!f) {
    const int e = errno;
    close(fd);
    unlink(path);
    errno = e;
    return nullptr;
  }
  *slot = enter(path);
  if (*slot < 0) {
    fclose(f);
    unlink(path);
    errno = EMFILE;
    return nullptr;
  }
  return f;
}

int kp_truncate_file(FILE* f) {
  if (fflush(f) != 0 || ftruncate(fileno(f), 0) != 0) return -1;
  rewind(f);
  return 0;
}
