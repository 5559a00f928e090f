// What a person sees of the emulated screen: the window (when a display
// can be opened) and the PNG files saved at each page.
//
// The screen devices call in at the moments that matter: `screen_view_sync`
// when they open and flush (the window takes the adapter's mode, size and
// palette and repaints what changed), `screen_view_tick` from every
// drawing procedure (a few times a second it syncs, so long drawing is
// followed), `screen_view_page` from output_page (sync, save the PNG, wait
// for the next-page request when a person is watching) and
// `screen_view_close` before a device gives the screen back to text mode
// (the last picture is saved when it changed since the last save).
//
// Without a display the window part does nothing; the PNG part works the
// same either way.
#pragma once

// The PNG file to save the screen in, or null for none.  A name with "%d"
// gets the save's sequence number (1, 2, ...); any other name is written
// over at each save.  The text is copied.
void screen_view_set_file(const char* name);
// Whether a display is there to show a window on (opened once, lazily).
bool screen_view_display_available();

int screen_view_sync();
void screen_view_tick();
int screen_view_page();
void screen_view_close();

// Saves the current screen as a PNG file now: 0, or -1 with a message.
int screen_view_save_png(const char* file_name);

// How the screen ends the program: when its window is closed (code 0) and
// when the BGI start-up fails (code 1).  exit by default; the interpreter
// installs its orderly exit, which closes the devices and restores the
// terminal.  It must not return.
extern void (*screen_exit)(int code);
