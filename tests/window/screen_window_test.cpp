// The screen's window on a real X server (Xvfb, started by the test): the
// window shows what the screen holds (compared with the PNG kr saves), it
// repaints after being covered, closing it ends kr with status 0 (also in
// the middle of drawing, and from the prompt, with the terminal restored),
// and a display that goes away leaves kr running to its normal end.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Each test works in a folder of its own (ctest runs them side by side).
std::string work;

// An X server of the test's own, on a display number it chooses itself.
class xvfb {
 public:
  xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-bs",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number when it is ready; give it 10 s.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until && poll(&p, 1, 200) >= 0) {
      char c;
      if (!(p.revents & POLLIN)) continue;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~xvfb() { stop(); }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct kr_process {
  pid_t pid = -1;
  int input = -1;   // kr's standard input (a pipe, or the terminal)
  int output = -1;  // kr's standard output and error
  std::string out;
  void collect(int ms) {
    pollfd p{output, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(output, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
      ms = 0;
    }
  }
  // The exit status, or -1 when kr is still running after ms.
  int wait(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      int status;
      collect(20);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        collect(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
  ~kr_process() {
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    if (input >= 0) close(input);
    if (output >= 0 && output != input) close(output);
  }
};

// Starts kr on the display with a program file; standard input is a pipe
// (nobody watching: no next-page waits) or, with terminal, a pty.
void start_kr(kr_process* k, const std::string& display, const std::vector<std::string>& args, bool terminal = false) {
  std::string kr = std::string(KR_BINARY_DIR) + "/kr";
  std::vector<std::string> all{kr};
  all.insert(all.end(), args.begin(), args.end());
  auto exec = [&] {
    unsetenv("KR_LIB");
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", work.c_str(), 1);
    if (chdir(work.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kr.c_str(), argv.data());
    _exit(127);
  };
  if (terminal) {
    int master;
    k->pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (k->pid == 0) exec();
    k->input = k->output = master;
    return;
  }
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  k->pid = fork();
  if (k->pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    exec();
  }
  close(in[0]);
  close(out[1]);
  k->input = in[1];
  k->output = out[0];
}

void write_file(const std::string& name, const std::string& text) {
  std::ofstream(work + "/" + name) << text;
}

// The PNG kr saved, as 0xRRGGBB pixels.
bool read_png(const std::string& path, int* w, int* h, std::vector<uint32_t>* pixels) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return false;
  *w = int(img.width), *h = int(img.height);
  pixels->resize(size_t(*w) * *h);
  for (size_t i = 0; i < pixels->size(); i++)
    (*pixels)[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return true;
}

// kr's window, found by its title.
Window find_window(Display* d, const char* prefix, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    Window root_ret, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; i++) {
        char* name = nullptr;
        XWindowAttributes wa;
        if (XFetchName(d, children[i], &name) && name) {
          const bool match = strncmp(name, prefix, strlen(prefix)) == 0;
          XFree(name);
          if (match && XGetWindowAttributes(d, children[i], &wa) && wa.map_state == IsViewable) {
            Window w = children[i];
            XFree(children);
            return w;
          }
        }
      }
      if (children) XFree(children);
    }
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

// The window's pixels as shown on the screen.
std::vector<uint32_t> screenshot(Display* d, Window w, int width, int height) {
  XImage* img = XGetImage(d, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  std::vector<uint32_t> px;
  if (!img) return px;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) px.push_back(uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF);
  XDestroyImage(img);
  return px;
}

size_t differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return SIZE_MAX;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return n;
}

void close_window(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

const char page[] =
    "/box { 4 dict begin /h exch def /w exch def /y exch def /x exch def\n"
    "  x y moveto w 0 rlineto 0 h rlineto w neg 0 rlineto closepath fill end } def\n"
    "1 0 0 setrgbcolor 100 100 moveto 400 100 lineto 250 350 lineto closepath fill\n"
    "0 0 1 setrgbcolor 10 10 200 50 box\n"
    "0.5 setgray 300 300 100 100 box\n"
    "0 1 0 setrgbcolor 3 setlinewidth 20 200 moveto 500 20 lineto stroke\n"
    "flushpage (drawn) = flush\n";

class Window_ : public ::testing::Test {
 protected:
  void SetUp() override {
    work = std::string(KR_BINARY_DIR) + "/window_work/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(system(("rm -rf '" + work + "' && mkdir -p '" + work + "'").c_str()), 0);
    ASSERT_FALSE(server.name().empty()) << "Xvfb could not be started (tools/setup-debian.sh installs it)";
    d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    if (d) XCloseDisplay(d);
  }
  xvfb server;
  Display* d = nullptr;
};

TEST_F(Window_, ShowsTheScreenRepaintsWhenUncoveredAndClosingEndsKr) {
  write_file("page.ps", page);
  kr_process k;
  start_kr(&k, server.name(), {"-sSCREENFILE=shown.png", "page.ps"});
  Window w = find_window(d, "kr 640x480");
  ASSERT_NE(w, 0u) << k.out;
  // The default device with a display is the first of the list: "vga".
  const std::string statement = "currentdevice devicename = copypage (saved) = flush\n";
  ASSERT_EQ(write(k.input, statement.data(), statement.size()), ssize_t(statement.size()));
  k.collect(0);
  for (int i = 0; i < 100 && k.out.find("saved") == std::string::npos; i++) k.collect(50);
  ASSERT_NE(k.out.find("vga\n"), std::string::npos) << k.out;
  int pw, ph;
  std::vector<uint32_t> saved;
  ASSERT_TRUE(read_png(work + "/shown.png", &pw, &ph, &saved));
  ASSERT_EQ(pw, 640);
  ASSERT_EQ(ph, 480);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(differences(screenshot(d, w, 640, 480), saved), 0u);
  // Cover the window with another and take it away again.
  Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 800, 600, 0, 0, 0x123456);
  XMapRaised(d, cover);
  XSync(d, False);
  std::this_thread::sleep_for(300ms);
  EXPECT_NE(differences(screenshot(d, DefaultRootWindow(d), 640, 480), saved), 0u);  // really covered
  XDestroyWindow(d, cover);
  XSync(d, False);
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(differences(screenshot(d, w, 640, 480), saved), 0u);
  close_window(d, w);
  EXPECT_EQ(k.wait(5000), 0) << k.out;
}

TEST_F(Window_, ClosingTheWindowDuringDrawingEndsKrWithStatusZero) {
  write_file("long.ps", "(start) = flush 0 1 1000000000 { 7 mod 3 div setgray 0 0 moveto 640 0 rlineto 0 480 rlineto closepath fill } for\n");
  kr_process k;
  start_kr(&k, server.name(), {"long.ps"});
  Window w = find_window(d, "kr 640x480");
  ASSERT_NE(w, 0u) << k.out;
  std::this_thread::sleep_for(500ms);
  close_window(d, w);
  EXPECT_EQ(k.wait(5000), 0) << k.out;
}

TEST_F(Window_, ADisplayThatGoesAwayLeavesKrRunningToItsEnd) {
  write_file("away.ps", std::string(page) + "(%stdin) (r) file 100 string readline pop pop\n"
                                          "0 0 1 setrgbcolor 0 0 100 100 box showpage (done) =\n");
  kr_process k;
  start_kr(&k, server.name(), {"-sSCREENFILE=after%d.png", "away.ps"});
  ASSERT_NE(find_window(d, "kr 640x480"), 0u) << k.out;
  XCloseDisplay(d);
  d = nullptr;
  server.stop();
  std::this_thread::sleep_for(300ms);  // kr notices while it waits for the line
  ASSERT_EQ(write(k.input, "go\n", 3), 3);
  close(k.input);
  k.input = -1;
  EXPECT_EQ(k.wait(5000), 0) << k.out;
  EXPECT_NE(k.out.find("the display went away"), std::string::npos) << k.out;
  EXPECT_NE(k.out.find("done"), std::string::npos) << k.out;
  int pw, ph;
  std::vector<uint32_t> px;
  ASSERT_TRUE(read_png(work + "/after1.png", &pw, &ph, &px));
  EXPECT_EQ(px[size_t(479) * 640], 0x0000AAu);  // the blue box at the bottom left, drawn after the loss
}

TEST_F(Window_, ClosingTheWindowAtThePromptRestoresTheTerminal) {
  write_file("prompt.ps", page);
  kr_process k;
  start_kr(&k, server.name(), {"prompt.ps"}, true);
  Window w = find_window(d, "kr 640x480");
  ASSERT_NE(w, 0u) << k.out;
  for (int i = 0; i < 100 && k.out.find("\rKR>") == std::string::npos; i++) k.collect(50);
  ASSERT_NE(k.out.find("\rKR>"), std::string::npos) << k.out;  // the editor has the terminal
  termios editing;
  tcgetattr(k.input, &editing);
  EXPECT_FALSE(editing.c_lflag & ICANON);
  close_window(d, w);
  termios after{};
  int status = -1;
  for (int i = 0; i < 100 && status < 0; i++) status = k.wait(50);
  EXPECT_EQ(status, 0) << k.out;
  ASSERT_EQ(tcgetattr(k.input, &after), 0);  // the terminal as kr left it
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST_F(Window_, ShowpageWaitsForAKeyInTheWindowWhenAPersonIsWatching) {
  write_file("pages.ps", std::string(page) + "showpage (second) = flush 0 0 1 setrgbcolor 0 0 100 100 box showpage (third) = flush\n");
  kr_process k;
  start_kr(&k, server.name(), {"pages.ps"}, true);
  Window w = find_window(d, "kr 640x480 - press a key");
  ASSERT_NE(w, 0u) << k.out;
  k.collect(300);
  EXPECT_EQ(k.out.find("second"), std::string::npos) << k.out;  // still waiting
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.window = w;
  e.xkey.display = d;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.keycode = XKeysymToKeycode(d, XK_space);
  e.xkey.same_screen = True;
  XSendEvent(d, w, True, KeyPressMask, &e);
  XFlush(d);
  for (int i = 0; i < 100 && k.out.find("second") == std::string::npos; i++) k.collect(50);
  EXPECT_NE(k.out.find("second"), std::string::npos) << k.out;
  // Return on the terminal is the other way to the next page.
  ASSERT_EQ(write(k.input, "\r", 1), 1);
  for (int i = 0; i < 100 && k.out.find("third") == std::string::npos; i++) k.collect(50);
  EXPECT_NE(k.out.find("third"), std::string::npos) << k.out;
  close_window(d, w);
  EXPECT_EQ(k.wait(5000), 0) << k.out;
}

}  // namespace
