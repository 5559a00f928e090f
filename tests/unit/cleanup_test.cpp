// The registry of files to delete at exit and on terminating signals, and
// scratch files.  Every case runs in a child process, which ends the way
// the case says; the parent then looks at what is left in the child's
// temporary folder.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kp.h"

namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

struct temp_dir {
  std::string path;
  temp_dir() {
    char t[] = "/tmp/kr_cleanup_XXXXXX";
    path = mkdtemp(t);
  }
  ~temp_dir() { (void)system(("rm -rf " + path).c_str()); }
};

void exit_five(int) { exit(5); }

enum class ending { exit_normally, sigterm, sighup, sigint, sigint_taken_before, sigint_taken_after, sigterm_ignored };

struct row {
  ending how;
  const char* label;
  int signal;  // the signal that ends the child, or 0
  int code;    // its exit code when no signal does
};

// In the child: two scratch files and one other registered file, then the
// ending.
[[noreturn]] void child(const std::string& dir, ending how) {
  setenv("TMPDIR", dir.c_str(), 1);
  if (how == ending::sigint_taken_before) signal(SIGINT, exit_five);
  if (how == ending::sigterm_ignored) signal(SIGTERM, SIG_IGN);
  char a[256], b[256];
  int sa, sb;
  FILE* fa = kp_open_scratch_file("", a, sizeof a, &sa);
  FILE* fb = kp_open_scratch_file(".png", b, sizeof b, &sb);
  if (!fa || !fb) _exit(90);
  fputs("scratch", fa);
  fflush(fa);
  std::string other = dir + "/page.out";
  if (FILE* f = fopen(other.c_str(), "w")) fclose(f);
  if (kp_remove_at_exit(other.c_str()) < 0) _exit(91);
  switch (how) {
    case ending::exit_normally: exit(0);
    case ending::sigterm: raise(SIGTERM); break;
    case ending::sighup: raise(SIGHUP); break;
    case ending::sigint: raise(SIGINT); break;
    case ending::sigint_taken_before: raise(SIGINT); break;
    case ending::sigint_taken_after:
      signal(SIGINT, exit_five);
      raise(SIGINT);
      break;
    case ending::sigterm_ignored:
      raise(SIGTERM);
      exit(7);
  }
  _exit(92);  // a signal that should have ended the child did not
}

TEST(Cleanup, RegisteredFilesGoHoweverTheProcessEnds) {
  const row rows[] = {
      {ending::exit_normally, "exit", 0, 0},
      {ending::sigterm, "SIGTERM", SIGTERM, 0},
      {ending::sighup, "SIGHUP", SIGHUP, 0},
      {ending::sigint, "SIGINT", SIGINT, 0},
      {ending::sigint_taken_before, "SIGINT handled by another module", 0, 5},
      {ending::sigint_taken_after, "SIGINT taken over later", 0, 5},
      {ending::sigterm_ignored, "SIGTERM ignored stays ignored", 0, 7},
  };
  for (const row& r : rows) {
    temp_dir dir;
    pid_t pid = fork();
    if (pid == 0) child(dir.path, r.how);
    int status = 0;
    waitpid(pid, &status, 0);
    if (r.signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.signal) << r.label << " status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == r.code) << r.label << " status " << status;
    }
    EXPECT_TRUE(entries(dir.path).empty()) << r.label << ": " << entries(dir.path).size() << " files left";
  }
}

TEST(Cleanup, AKeptFileStays) {
  temp_dir dir;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", dir.path.c_str(), 1);
    char p[256];
    int slot;
    FILE* f = kp_open_scratch_file(".pbm", p, sizeof p, &slot);
    if (!f) _exit(90);
    fclose(f);
    kp_keep_file(slot);
    raise(SIGTERM);
    _exit(92);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  auto left = entries(dir.path);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("_temp_", 0), 0u);
  EXPECT_EQ(left[0].substr(left[0].size() - 4), ".pbm");
}

TEST(Cleanup, ScratchFilesAreNewPrivateAndInTheTemporaryFolder) {
  temp_dir dir;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", (dir.path + "/").c_str(), 1);
    char a[256], b[256];
    int sa, sb;
    FILE* fa = kp_open_scratch_file("", a, sizeof a, &sa);
    FILE* fb = kp_open_scratch_file("", b, sizeof b, &sb);
    if (!fa || !fb) _exit(1);
    if (strcmp(a, b) == 0) _exit(2);
    const std::string prefix = dir.path + "/_temp_";
    if (strncmp(a, prefix.c_str(), prefix.size()) != 0 || strlen(a) != prefix.size() + 6) _exit(3);
    struct stat st;
    if (stat(a, &st) != 0 || (st.st_mode & 0777) != 0600) _exit(4);
    // Readable and writable.
    fputs("abc", fa);
    rewind(fa);
    char got[4] = {};
    if (fread(got, 1, 3, fa) != 3 || strcmp(got, "abc") != 0) _exit(5);
    // A folder that does not exist, and a name that does not fit.
    setenv("TMPDIR", (dir.path + "/missing").c_str(), 1);
    char c[256];
    int sc;
    errno = 0;
    if (kp_open_scratch_file("", c, sizeof c, &sc) || errno != ENOENT) _exit(6);
    setenv("TMPDIR", dir.path.c_str(), 1);
    if (kp_open_scratch_file("", c, 10, &sc) || errno != ENAMETOOLONG) _exit(7);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "check " << WEXITSTATUS(status) << " failed";
  // _exit skips the registry: the two files are still there, as only
  // atexit and the signals delete them.
  EXPECT_EQ(entries(dir.path).size(), 2u);
}

}  // namespace
