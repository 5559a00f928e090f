// Platform services for POSIX systems (Linux).
#include "platform/kp.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

void put_err(const char* s) {
  // Writing straight to descriptor 2 bypasses stdio's buffers, so the text gets out even though
  // the handler ends with _exit, which flushes nothing.
  ssize_t r = write(2, s, strlen(s));
  (void)r;
}

// A numeric exception (on this platform: an integer division fault, since
// floating-point traps stay masked) is reported with the registers at the
// fault and ends the process at once.
void numeric_exception(int, siginfo_t*, void* context) {
  char line[256];
  put_err("Numeric exception:\n");
#if defined(__x86_64__) && defined(REG_RIP)
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  const greg_t* g = uc->uc_mcontext.gregs;
  snprintf(line, sizeof line, "RAX=%016llx  RBX=%016llx  RCX=%016llx  RDX=%016llx\n",
           (unsigned long long)g[REG_RAX], (unsigned long long)g[REG_RBX],
           (unsigned long long)g[REG_RCX], (unsigned long long)g[REG_RDX]);
  put_err(line);
  snprintf(line, sizeof line, "RSI=%016llx  RDI=%016llx  RBP=%016llx  RSP=%016llx\n",
           (unsigned long long)g[REG_RSI], (unsigned long long)g[REG_RDI],
           (unsigned long long)g[REG_RBP], (unsigned long long)g[REG_RSP]);
  put_err(line);
  snprintf(line, sizeof line, "RIP=%016llx\n", (unsigned long long)g[REG_RIP]);
  put_err(line);
#else
  (void)context;
  (void)line;
#endif
  // Returning would run the faulting instruction again, so the handler must end the process. _exit
  // skips the atexit hooks and stdio flushing.
  _exit(1);
}

// Days before the first of each month in a common year; kp_get_clock corrects for leap years.
const int month_days[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

std::string library_dir;

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void kp_init() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = numeric_exception;
  // SA_SIGINFO selects the three-argument handler form; without it the handler would have no valid
  // context to read registers from.
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGFPE, &sa, nullptr);
}

void kp_get_clock(int32_t out[2]) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  struct tm tmv;
  localtime_r(&t, &tmv);
  int year = tmv.tm_year + 1900;
  int month = tmv.tm_mon;  // 0 .. 11
  int32_t days = year * 365 + year / 4 + month_days[month] + tmv.tm_mday;
  // year / 4 already counts this year's leap day, which has not come yet in January and February.
  // In 2024, February 29 gives 738760 + 506 + 31 + 29 - 1 = 739325 and March 1 gives 739326, so
  // the count runs on without a gap.
  if (month < 2 && year % 4 == 0) days -= 1;
  int hundredths = static_cast<int>(tv.tv_usec / 10000);
  out[0] = days;
  // Local time in steps of 10 ms: 01:02:03.456 gives 62 * 60000 + 3000 + 450 = 3723450.
  out[1] = (tmv.tm_hour * 60 + tmv.tm_min) * 60000 + tmv.tm_sec * 1000 + hundredths * 10;
}

bool kp_file_name_is_absolute(const char* name, unsigned length) {
  return length >= 1 && name[0] == '/';
}

const char* kp_file_name_concat_string(const char* prefix, unsigned length) {
  if (length > 0 && prefix[length - 1] == '/') return "";
  return "/";
}

const char* kp_executable_dir() {
  // Kept after the first success, so the returned pointer stays valid; a failed readlink leaves it
  // empty and the next call tries again.
  static std::string exe_dir;
  if (!exe_dir.empty()) return exe_dir.c_str();
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  // readlink adds no terminator; the size passed to it leaves room for this one.
  exe[n] = 0;
  exe_dir = exe;
  size_t slash = exe_dir.rfind('/');
  exe_dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : exe_dir.substr(0, slash);
  return exe_dir.c_str();
}

const char* kp_library_dir() {
  if (!library_dir.empty()) return library_dir.c_str();
  std::string dir = kp_executable_dir();
  if (dir.empty()) return "";
  // The first folder that exists wins, so the order is the precedence. Only a hit is cached.
  for (const char* rel : {"/lib", "/../share/kr", "/../lib"}) {
    std::string cand = dir + rel;
    if (is_dir(cand)) {
      library_dir = cand;
      return library_dir.c_str();
    }
  }
  return "";
}

// ---- enumeration -----------------------------------------------------------

struct kp_enumeration {
  kp_alloc_proc alloc;
  kp_free_proc release;
  DIR* dir;
  char* pattern;        // the whole pattern, zero-terminated
  unsigned length;      // its length
  unsigned name_start;  // where the name part begins (after the last "/")
  bool first;
};

// The wildcard rules of stringmatch: "*" matches any run of bytes, "?" any
// one byte, a backslash takes the next byte literally (and a backslash that
// ends the pattern matches whatever follows); a pattern matches every text
// that begins with a match of it.  Bytes compare exactly.
bool kp_pattern_match(const uint8_t* s, unsigned slen, const uint8_t* p, unsigned plen) {
  const uint8_t* pend = p + plen;
  const uint8_t* send = s + slen;
  // Where the pattern resumes after the latest "*"; k counts the text bytes matched since then.
  // With "*ab" on "aab", the second "a" fails against "b" when k is 1, so the text goes back one,
  // on one, and "ab" then matches.
  const uint8_t* restart = nullptr;
  unsigned k = 0;
  while (p < pend) {
    uint8_t c = *p;
    if (c == '*') {
      restart = ++p;
      k = 0;
      continue;
    }
    if (c == '?') {
      // No retry from the last "*" here: a later start would leave even less text.
      if (s == send) return false;
      p++;
      s++;
      k++;
      continue;
    }
    if (c == '\\') {
      if (++p == pend) return true;
      c = *p;
    }
    if (s == send) return false;
    if (*s == c) {
      p++;
      s++;
      k++;
    } else if (!restart) {
      return false;
    } else {
      s -= k;  // back to where this attempt began ...
      s++;     // ... and one byte beyond
      p = restart;
      k = 0;
    }
  }
  return true;
}

kp_enumeration* kp_enumerate_files_init(const char* pattern, unsigned length,
                                        kp_alloc_proc alloc, kp_free_proc release) {
  auto* e = static_cast<kp_enumeration*>(alloc(1, sizeof(kp_enumeration), "kp_enumerate_files"));
  if (!e) return nullptr;
  e->pattern = static_cast<char*>(alloc(length + 1, 1, "kp_enumerate_files(pattern)"));
  if (!e->pattern) {
    release(e, 1, sizeof(kp_enumeration), "kp_enumerate_files");
    return nullptr;
  }
  memcpy(e->pattern, pattern, length);
  e->pattern[length] = 0;
  e->length = length;
  e->alloc = alloc;
  e->release = release;
  e->dir = nullptr;
  e->first = true;
  const char* slash = static_cast<const char*>(memrchr(e->pattern, '/', length));
  e->name_start = slash ? static_cast<unsigned>(slash - e->pattern) + 1 : 0;
  return e;
}

int kp_enumerate_files_next(kp_enumeration* e, char* buffer, unsigned size) {
  if (e->first) {
    e->first = false;
    std::string dir = e->name_start ? std::string(e->pattern, e->name_start) : std::string(".");
    // If the folder cannot be opened, dir stays null, the loop is skipped and the call ends as if
    // nothing matched.
    e->dir = opendir(dir.c_str());
  }
  const char* name_pattern = e->pattern + e->name_start;
  while (e->dir) {
    struct dirent* d = readdir(e->dir);
    if (!d) break;
    if (!kp_pattern_match(reinterpret_cast<const uint8_t*>(d->d_name), static_cast<unsigned>(strlen(d->d_name)),
                          reinterpret_cast<const uint8_t*>(name_pattern), e->length - e->name_start))
      continue;
    std::string full = std::string(e->pattern, e->name_start) + d->d_name;
    struct stat st;
    // stat follows symbolic links, so a link to an ordinary file is returned too.
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The entry has already been read, so the next call moves on to the following name instead of
    // offering this one again.
    if (full.size() > size) return static_cast<int>(full.size());
    // No terminating zero is written; the caller must use the returned length, which may equal
    // size.
    memcpy(buffer, full.data(), full.size());
    return static_cast<int>(full.size());
  }
  // This frees e, so after -1 the caller must neither ask for another name nor close the
  // enumeration.
  kp_enumerate_files_close(e);
  return -1;
}

void kp_enumerate_files_close(kp_enumeration* e) {
  if (e->dir) closedir(e->dir);
  kp_free_proc release = e->release;
  // The pattern goes first because its pointer and length are read from e. The counts and sizes
  // repeat those given to alloc.
  release(e->pattern, e->length + 1, 1, "kp_enumerate_files_close(pattern)");
  release(e, 1, sizeof(kp_enumeration), "kp_enumerate_files_close");
}
