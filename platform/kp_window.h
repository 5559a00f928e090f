// A window on the display that shows one RGB picture, and waiting for
// input while the window stays alive.
//
// The window is an X11 window drawn through Xlib, which is loaded when a
// window is first asked for: kr runs where no X library or display is
// present, and then kp_window_available() is simply false.  The window
// keeps its own copy of the picture, so it repaints itself when uncovered
// without asking anyone.  Events are read whenever kp_window_service runs
// (kp_wait_readable runs it while it waits): a key pressed in the window
// and a request from the window manager to close it are remembered for
// kp_window_take_events.  A display that goes away (the server ends, the
// connection is killed) leaves kr running without a window: the loss is
// reported once on the error output and the window calls become no-ops.
#pragma once

#include <cstdint>

// Whether a display can be opened (tried once; the connection is kept).
bool kp_window_available();
// Creates the window, or resizes it, at width x height pixels and shows
// it: 0, or -1 when there is no display.
int kp_window_show(int width, int height, const char* title);
void kp_window_set_title(const char* title);
// Removes the window (the connection stays open).
void kp_window_hide();
bool kp_window_shown();
// Puts rows [y, y + h) of a picture of 0x00RRGGBB pixels (stride pixels a
// row, the window's width wide) into the window's copy and on the screen.
void kp_window_put(const uint32_t* rows, int stride, int y, int h);
// Sends what was drawn to the display and reads the events that came.
void kp_window_service();

enum : int { kp_event_key = 1, kp_event_close = 2 };
// The events among mask seen since they were last taken (kp_event_ bits);
// they are cleared, the others kept.
int kp_window_take_events(int mask);

// Waits until fd can be read, keeping the window serviced: 1 when it can,
// 0 after timeout_ms (-1: no limit), -1 when a signal interrupted the wait,
// -2 as soon as the window has one of the events in stop_events.
int kp_wait_readable(int fd, int timeout_ms, int stop_events);

// Something that must run before kr waits for input (the screen view
// brings the window up to date); null for nothing.
void kp_set_before_wait(void (*hook)());

// Forgets the display (tests: as if it had gone away, without a message).
void kp_window_forget();
