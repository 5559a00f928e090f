// The window on an X11 display, through Xlib loaded at run time.
//
// Method: Xlib's functions are looked up with dlopen/dlsym the first time
// a display is asked for, so the program neither needs the library nor a
// display to start.  The window holds a client-side XImage of the whole
// picture; kp_window_put converts rows into it and sends them, and an
// Expose event resends the exposed part from it.  Xlib's fatal handler for
// a lost connection is replaced: the loss is recorded and Xlib is never
// called again, so kr goes on without the window.
#include "platform/kp_window.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef KR_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#endif

namespace {

void (*before_wait)();
int pending_events;

#ifdef KR_HAVE_X11

#define KR_XLIB_FUNCTIONS(X)   \
  X(XOpenDisplay)              \
  X(XCloseDisplay)             \
  X(XDefaultScreen)            \
  X(XRootWindow)               \
  X(XDefaultVisual)            \
  X(XDefaultDepth)             \
  X(XBlackPixel)               \
  X(XCreateSimpleWindow)       \
  X(XDestroyWindow)            \
  X(XMapWindow)                \
  X(XResizeWindow)             \
  X(XSelectInput)              \
  X(XStoreName)                \
  X(XInternAtom)               \
  X(XSetWMProtocols)           \
  X(XAllocSizeHints)           \
  X(XSetWMNormalHints)         \
  X(XFree)                     \
  X(XCreateGC)                 \
  X(XFreeGC)                   \
  X(XCreateImage)              \
  X(XPutImage)                 \
  X(XFlush)                    \
  X(XPending)                  \
  X(XNextEvent)                \
  X(XConnectionNumber)         \
  X(XSetErrorHandler)          \
  X(XSetIOErrorHandler)

struct xlib_table {
#define KR_X(name) decltype(&::name) name;
  KR_XLIB_FUNCTIONS(KR_X)
#undef KR_X
  decltype(&::XSetIOErrorExitHandler) XSetIOErrorExitHandler;  // Xlib 1.7 on; may be missing
};
xlib_table x;

bool tried;
Display* dpy;
bool lost;
Window win;
GC gc;
XImage* image;
int img_w, img_h;
Atom wm_delete;
uint32_t red_mask, green_mask, blue_mask;

bool load_xlib() {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
#define KR_X(name)                                                         \
  x.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));       \
  if (!x.name) return false;
  KR_XLIB_FUNCTIONS(KR_X)
#undef KR_X
  x.XSetIOErrorExitHandler =
      reinterpret_cast<decltype(&::XSetIOErrorExitHandler)>(dlsym(lib, "XSetIOErrorExitHandler"));
  return true;
}

void connection_lost() {
  if (lost) return;
  lost = true;
  win = 0;
  fputs("kr: the display went away; the screen goes on without a window\n", stderr);
}

int on_io_error(Display*) {
  connection_lost();
  // Without an exit handler Xlib ends the process when this returns:
  // better through the normal exit, which closes the devices.
  if (!x.XSetIOErrorExitHandler) exit(1);
  return 0;
}
void on_io_exit(Display*, void*) { connection_lost(); }
int on_error(Display*, XErrorEvent*) { return 0; }  // a window destroyed behind our back: ignore

bool usable() { return dpy && !lost; }

int shift_of(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, s++;
  return s;
}
uint32_t scale(uint32_t v8, uint32_t mask) {
  const int s = shift_of(mask);
  const uint32_t max = mask >> s;
  return ((v8 * max + 127) / 255) << s;
}

void send_rows(int y, int h) {
  if (!usable() || !win || h <= 0) return;
  x.XPutImage(dpy, win, gc, image, 0, y, 0, y, unsigned(img_w), unsigned(h));
}

void read_events() {
  while (usable() && x.XPending(dpy) > 0) {
    XEvent e;
    x.XNextEvent(dpy, &e);
    if (lost) return;
    switch (e.type) {
      case Expose:
        if (e.xexpose.window == win && image) {
          const int y0 = e.xexpose.y, y1 = e.xexpose.y + e.xexpose.height;
          send_rows(y0 < 0 ? 0 : y0, (y1 > img_h ? img_h : y1) - (y0 < 0 ? 0 : y0));
        }
        break;
      case KeyPress:
        pending_events |= kp_event_key;
        break;
      case ClientMessage:
        if (Atom(e.xclient.data.l[0]) == wm_delete) pending_events |= kp_event_close;
        break;
      case DestroyNotify:
        if (e.xdestroywindow.window == win) {
          win = 0;
          pending_events |= kp_event_close;
        }
        break;
      default:
        break;
    }
  }
}

#endif  // KR_HAVE_X11

}  // namespace

#ifdef KR_HAVE_X11

bool kp_window_available() {
  if (!tried) {
    tried = true;
    const char* name = getenv("DISPLAY");
    if (name && *name && load_xlib()) {
      x.XSetIOErrorHandler(on_io_error);
      x.XSetErrorHandler(on_error);
      dpy = x.XOpenDisplay(name);
      if (dpy && x.XSetIOErrorExitHandler) x.XSetIOErrorExitHandler(dpy, on_io_exit, nullptr);
    }
  }
  return usable();
}

int kp_window_show(int width, int height, const char* title) {
  if (!kp_window_available()) return -1;
  const int screen = x.XDefaultScreen(dpy);
  if (!image || img_w != width || img_h != height) {
    if (image) XDestroyImage(image);  // frees the pixels too
    Visual* visual = x.XDefaultVisual(dpy, screen);
    red_mask = uint32_t(visual->red_mask), green_mask = uint32_t(visual->green_mask);
    blue_mask = uint32_t(visual->blue_mask);
    const int depth = x.XDefaultDepth(dpy, screen);
    char* data = static_cast<char*>(calloc(size_t(width) * height, 4));
    image = data ? x.XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, data, unsigned(width), unsigned(height),
                                  32, 0)
                 : nullptr;
    if (!image) {
      free(data);
      return -1;
    }
    img_w = width, img_h = height;
  }
  if (!win) {
    win = x.XCreateSimpleWindow(dpy, x.XRootWindow(dpy, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                x.XBlackPixel(dpy, screen), x.XBlackPixel(dpy, screen));
    x.XSelectInput(dpy, win, ExposureMask | KeyPressMask | StructureNotifyMask);
    wm_delete = x.XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    x.XSetWMProtocols(dpy, win, &wm_delete, 1);
    gc = x.XCreateGC(dpy, win, 0, nullptr);
    x.XMapWindow(dpy, win);
  } else {
    x.XResizeWindow(dpy, win, unsigned(width), unsigned(height));
  }
  if (XSizeHints* hints = x.XAllocSizeHints()) {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    x.XSetWMNormalHints(dpy, win, hints);
    x.XFree(hints);
  }
  kp_window_set_title(title);
  send_rows(0, img_h);
  x.XFlush(dpy);
  return usable() ? 0 : -1;
}

void kp_window_set_title(const char* title) {
  if (usable() && win) x.XStoreName(dpy, win, title);
}

void kp_window_hide() {
  if (usable() && win) {
    x.XFreeGC(dpy, gc);
    x.XDestroyWindow(dpy, win);
    x.XFlush(dpy);
  }
  win = 0;
}

bool kp_window_shown() { return usable() && win; }

void kp_window_put(const uint32_t* rows, int stride, int y, int h) {
  if (!kp_window_shown() || !image || y < 0 || y + h > img_h) return;
  const bool direct = image->bits_per_pixel == 32 && red_mask == 0xFF0000 && green_mask == 0xFF00 && blue_mask == 0xFF;
  for (int r = 0; r < h; r++) {
    const uint32_t* src = rows + size_t(r) * stride;
    char* line = image->data + size_t(y + r) * image->bytes_per_line;
    if (direct) {
      memcpy(line, src, size_t(img_w) * 4);
      continue;
    }
    for (int i = 0; i < img_w; i++) {
      const uint32_t p = src[i];
      XPutPixel(image, i, y + r,
                scale(p >> 16 & 255, red_mask) | scale(p >> 8 & 255, green_mask) | scale(p & 255, blue_mask));
    }
  }
  send_rows(y, h);
}

void kp_window_service() {
  if (!usable()) return;
  x.XFlush(dpy);
  read_events();
}

int kp_window_take_events(int mask) {
  if (usable()) read_events();
  const int e = pending_events & mask;
  pending_events &= ~mask;
  return e;
}

static int window_fd() { return usable() ? x.XConnectionNumber(dpy) : -1; }

void kp_window_forget() {
  dpy = nullptr;
  win = 0;
  image = nullptr;
  tried = true;
}

#else  // no X11 at build time: never a display

bool kp_window_available() { return false; }
int kp_window_show(int, int, const char*) { return -1; }
void kp_window_set_title(const char*) {}
void kp_window_hide() {}
bool kp_window_shown() { return false; }
void kp_window_put(const uint32_t*, int, int, int) {}
void kp_window_service() {}
int kp_window_take_events(int mask) {
  const int e = pending_events & mask;
  pending_events &= ~mask;
  return e;
}
static int window_fd() { return -1; }
void kp_window_forget() {}

#endif

void kp_set_before_wait(void (*hook)()) { before_wait = hook; }

int kp_wait_readable(int fd, int timeout_ms, int stop_events) {
  while (true) {
    if (before_wait) before_wait();
    kp_window_service();
#ifdef KR_HAVE_X11
    if (usable()) read_events();
#endif
    if (pending_events & stop_events) return -2;
    pollfd p[2] = {{fd, POLLIN, 0}, {window_fd(), POLLIN, 0}};
    const int n = p[1].fd >= 0 ? 2 : 1;
    // While a window is up the wait wakes now and then, so that what is
    // drawn meanwhile (by nobody, at a prompt) and the events stay served.
    const int slice = n == 2 && (timeout_ms < 0 || timeout_ms > 250) ? 250 : timeout_ms;
    const int r = poll(p, nfds_t(n), slice);
    if (r < 0) {
      if (errno == EINTR) return -1;
      return 1;  // let the read report the failure
    }
    if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return 1;
    if (r == 0 && slice == timeout_ms) return 0;
    if (timeout_ms > 0 && r == 0) timeout_ms = timeout_ms > slice ? timeout_ms - slice : 0;
  }
}
