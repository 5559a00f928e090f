// The interactive session on a pseudo-terminal: editing keys, history
// recall and its file, a procedure typed over several lines, Ctrl-C during
// a running loop and at the prompt, and the terminal as kr leaves it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// kr on a terminal of its own, typed at and read like a person would.
class terminal_session {
 public:
  explicit terminal_session(const std::string& home, const std::vector<std::string>& args = {}) {
    std::string kr = std::string(KR_BINARY_DIR) + "/kr";
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 100;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      unsetenv("KR_LIB");
      setenv("HOME", home.c_str(), 1);
      setenv("DISPLAY", "", 1);
      setenv("TERM", "xterm", 1);
      std::vector<char*> argv{const_cast<char*>(kr.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kr.c_str(), argv.data());
      _exit(127);
    }
  }
  ~terminal_session() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  void type(const std::string& keys) {
    ssize_t w = write(master_, keys.data(), keys.size());
    (void)w;
  }
  // Reads until the text has appeared (after the part already waited for).
  bool wait_for(const std::string& text, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      size_t at = out_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !read_some(left)) return false;
    }
  }
  // Waits for the end of kr: its exit status, or -1.
  int wait_exit(int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status;
    while (std::chrono::steady_clock::now() < until) {
      // The terminal's settings as kr left them, read before it closes.
      tcgetattr(master_, &final_);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      read_some(50);
    }
    return -1;
  }
  // The editor's prompt: it draws "KR>" again over the executive's.  Keys
  // are edited only once the terminal has left its line mode, which on a
  // busy machine can come a little after the prompt: wait for that too
  // (for at most two seconds, in case the terminal keeps its line mode).
  bool wait_prompt() {
    if (!wait_for("\rKR>")) return false;
    for (int i = 0; i < 400; i++) {
      termios now{};
      if (tcgetattr(master_, &now) == 0 && !(now.c_lflag & ICANON)) break;
      usleep(5000);
    }
    return true;
  }
  const std::string& output() const { return out_; }
  const termios& final_settings() const { return final_; }

 private:
  bool read_some(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return ms < 100;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, size_t(n));
    return true;
  }
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string out_;
  size_t seen_ = 0;
  termios final_{};
};

std::string fresh_home(const char* name) {
  std::string home = std::string(KR_BINARY_DIR) + "/console_home_" + name;
  std::string cmd = "rm -rf '" + home + "' && mkdir -p '" + home + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
  return home;
}

TEST(Console, EditingKeysAndHistoryRecall) {
  const std::string home = fresh_home("edit");
  terminal_session t(home);
  ASSERT_TRUE(t.wait_prompt()) << t.output();
  // "3 4 mal =", then: to the start, five characters right, delete the a, put a u.
  t.type("3 4 mal =\x01\x06\x06\x06\x06\x06\x04u\r");
  ASSERT_TRUE(t.wait_for("12\r\n")) << t.output();
  ASSERT_TRUE(t.wait_prompt()) << t.output();
  // The arrow up brings the line back; Return runs it again.
  t.type("\x1b[A\r");
  ASSERT_TRUE(t.wait_for("3 4 mul =")) << t.output();
  ASSERT_TRUE(t.wait_for("12\r\n")) << t.output();
  ASSERT_TRUE(t.wait_prompt()) << t.output();
  // Backspace and a left arrow in the middle of a line.
  t.type("(ab) =\x1b[D\x1b[D\x1b[D\x7f" "c\r");
  ASSERT_TRUE(t.wait_for("ac\r\n")) << t.output();
  t.type("quit\r");
  EXPECT_EQ(t.wait_exit(), 0) << t.output();
  std::ifstream f(home + "/.kr_history");
  std::stringstream saved;
  saved << f.rdbuf();
  EXPECT_NE(saved.str().find("3\\0404\\040mul\\040="), std::string::npos) << saved.str();
  // The terminal is back in its ordinary mode.
  EXPECT_TRUE(t.final_settings().c_lflag & ICANON);
  EXPECT_TRUE(t.final_settings().c_lflag & ECHO);
  // A new session recalls the saved lines.
  terminal_session again(home);
  ASSERT_TRUE(again.wait_prompt()) << again.output();
  again.type("\x1b[A\x1b[A\r");
  ASSERT_TRUE(again.wait_for("ac\r\n")) << again.output();
  again.type("quit\r");
  EXPECT_EQ(again.wait_exit(), 0);
}

TEST(Console, AProcedureTypedOverSeveralLinesRunsAsOneStatement) {
  terminal_session t(fresh_home("multi"));
  ASSERT_TRUE(t.wait_prompt());
  t.type("/twice {\r");
  t.type("  2 mul\r");
  t.type("} def 21 twice =\r");
  ASSERT_TRUE(t.wait_for("42\r\n")) << t.output();
  t.type("(a\rb) length =\r");  // a string over two lines
  ASSERT_TRUE(t.wait_for("3\r\n")) << t.output();
  t.type("quit\r");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(Console, CtrlCInterruptsARunningLoopAndAnEditedLine) {
  terminal_session t(fresh_home("interrupt"));
  ASSERT_TRUE(t.wait_prompt());
  t.type("{} loop\r");
  usleep(300 * 1000);
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("%%[ Error: interrupt; OffendingCommand: loop ]%%")) << t.output();
  ASSERT_TRUE(t.wait_prompt()) << t.output();
  t.type("(alive) =\r");
  ASSERT_TRUE(t.wait_for("alive\r\n")) << t.output();
  // At the prompt: the half-typed statement is dropped.
  t.type("/x { (unfinished\r");
  usleep(100 * 1000);
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("Error: interrupt")) << t.output();
  ASSERT_TRUE(t.wait_prompt()) << t.output();
  t.type("5 6 add =\r");
  ASSERT_TRUE(t.wait_for("11\r\n")) << t.output();
  // A tail-recursive procedure and a long for loop are interrupted too.
  t.type("/r { r } def r\r");
  usleep(200 * 1000);
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("Error: interrupt")) << t.output();
  t.type("0 1 1e9 { pop } for\r");
  usleep(200 * 1000);
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("OffendingCommand: for")) << t.output();
  ASSERT_TRUE(t.wait_prompt()) << t.output();
  t.type("quit\r");
  EXPECT_EQ(t.wait_exit(), 0) << t.output();
}

// Ctrl-C also stops the long loops in C that no procedure call interrupts:
// the sweep of a fill that takes many seconds, and the playback of a page
// rendered in bands.  Each ends with the interrupt error long before it
// would have finished.
TEST(Console, CtrlCInterruptsALongFillAndABandedPage) {
  const std::string home = fresh_home("long_fill");
  terminal_session t(home, {"-q", "-sDEVICE=pbm", "-r600", "-dMAXBITMAP=20000", "-sOutputFile=/dev/null"});
  ASSERT_TRUE(t.wait_prompt()) << t.output();
  // 65000 random edges over the page: about 20 s of sweeping here.
  t.type("1 srand newpath 300 300 moveto 65000 { rand 612 mod rand 792 mod lineto } repeat (filling) = flush fill\r");
  ASSERT_TRUE(t.wait_for("filling\r\n", 30000)) << t.output();
  usleep(500 * 1000);
  auto sent = std::chrono::steady_clock::now();
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("%%[ Error: interrupt; OffendingCommand: fill ]%%", 10000)) << t.output();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  ASSERT_TRUE(t.wait_prompt()) << t.output();
  // Thousands of grey boxes on a 600 dpi page in bands of 20000 bytes:
  // seconds of playback at showpage.
  t.type("newpath /box { newpath moveto 300 0 rlineto 0 200 rlineto -300 0 rlineto closepath fill } def "
         "0 1 3000 { pop rand 100 mod 100 div setgray rand 612 mod rand 792 mod box } for (showing) = flush showpage\r");
  ASSERT_TRUE(t.wait_for("showing\r\n", 30000)) << t.output();
  usleep(300 * 1000);
  sent = std::chrono::steady_clock::now();
  t.type("\x03");
  ASSERT_TRUE(t.wait_for("%%[ Error: interrupt;", 10000)) << t.output();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  ASSERT_TRUE(t.wait_prompt()) << t.output();
  // The device goes on with the next page.
  t.type("erasepage 0 0 moveto 100 100 lineto stroke showpage (again) =\r");
  ASSERT_TRUE(t.wait_for("again\r\n", 30000)) << t.output();
  t.type("quit\r");
  EXPECT_EQ(t.wait_exit(), 0) << t.output();
}

TEST(Console, WithoutATerminalCtrlCEndsKrAsUsual) {
  std::string kr = std::string(KR_BINARY_DIR) + "/kr";
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(kr.c_str(), kr.c_str(), "-q", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  usleep(300 * 1000);
  kill(pid, SIGINT);
  int status;
  waitpid(pid, &status, 0);
  close(in[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

}  // namespace
