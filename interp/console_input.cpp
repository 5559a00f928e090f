// Reading the standard input: the line editor, the raw reader, and the tap
// on the standard output that gives the editor its prompt.
//
// Method: the %stdin stream's fill procedure is replaced.  Bytes come from
// a line kept here (the editor's last line, or what one read() returned)
// and are handed out a buffer at a time.  The raw reader waits for the
// descriptor with kp_wait_readable and reads what is there.  The editor is
// libedit with its character reader replaced by one that waits the same
// way, so the window stays served during editing.  The standard output's
// drain is wrapped to remember the text after its last newline: the
// editor draws that text as its prompt, after a carriage return over the
// copy already on the terminal.
#include "interp/console_input.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "interp/interrupt.h"
#include "interp/stream.h"
#include "platform/kp_window.h"

#ifdef KR_HAVE_LIBEDIT
#include <histedit.h>
#endif

namespace {

stream_procs in_procs, out_procs;
const stream_procs* original_in;
const stream_procs* original_out;
std::string pending;  // bytes read and not yet handed out
size_t pending_at;
bool input_ended;
std::string prompt_text;  // the output after its last newline

// ---- the output tap ----------------------------------------------------------

void note_output(stream* s) {
  const uint8_t* b = s->cbuf;
  const ptrdiff_t n = s->cptr - s->cbuf + 1;
  if (n <= 0) return;
  const uint8_t* nl = static_cast<const uint8_t*>(memrchr(b, '\n', size_t(n)));
  if (nl)
    prompt_text.assign(reinterpret_cast<const char*>(nl + 1), size_t(b + n - nl - 1));
  else
    prompt_text.append(reinterpret_cast<const char*>(b), size_t(n));
  if (prompt_text.size() > 200) prompt_text.clear();  // no prompt: a long line of output
}

int tapped_drain(stream* s) {
  note_output(s);
  return original_out->drain(s);
}

int tapped_flush(stream* s) {
  note_output(s);
  return original_out->flush(s);
}

// ---- reading -----------------------------------------------------------------

// Waits for the descriptor: 1 readable, -1 interrupted by Ctrl-C.
int wait_for_input() {
  while (true) {
    if (interrupt_pending()) return -1;
    const int r = kp_wait_readable(0, -1, 0);
    if (r == 1) return 1;
    if (r == -1 && interrupt_pending()) return -1;
  }
}

// 1 with bytes in pending, 0 at the end of the input, -1 interrupted or failed.
int read_raw() {
  char buf[4096];
  while (true) {
    if (wait_for_input() < 0) return -1;
    const ssize_t n = read(0, buf, sizeof buf);
    if (n > 0) {
      pending.assign(buf, size_t(n));
      pending_at = 0;
      return 1;
    }
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

#ifdef KR_HAVE_LIBEDIT

EditLine* editor;
History* history_list;
std::string history_file;
bool editor_tried;

char* editor_prompt(EditLine*) { return const_cast<char*>(prompt_text.c_str()); }

int editor_getc(EditLine*, wchar_t* out) {
  mbstate_t state{};
  while (true) {
    if (wait_for_input() < 0) return -1;
    char c;
    const ssize_t n = read(0, &c, 1);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    wchar_t w;
    const size_t r = mbrtowc(&w, &c, 1, &state);
    if (r == size_t(-2)) continue;  // more bytes of the character follow
    if (r == size_t(-1)) {
      state = mbstate_t{};
      w = static_cast<unsigned char>(c);
    }
    *out = w;
    return 1;
  }
}

void editor_end() {
  if (!editor) return;
  HistEvent ev;
  if (!history_file.empty()) history(history_list, &ev, H_SAVE, history_file.c_str());
  el_end(editor);
  history_end(history_list);
  editor = nullptr;
}

bool editor_ready() {
  if (editor_tried) return editor != nullptr;
  editor_tried = true;
  if (!isatty(0) || !isatty(1)) return false;
  setlocale(LC_CTYPE, "");
  editor = el_init("kr", stdin, stdout, stderr);
  history_list = history_init();
  if (!editor || !history_list) {
    if (editor) el_end(editor);
    editor = nullptr;
    return false;
  }
  HistEvent ev;
  history(history_list, &ev, H_SETSIZE, 1000);
  history(history_list, &ev, H_SETUNIQUE, 1);
  if (const char* home = getenv("HOME"); home && *home) {
    history_file = std::string(home) + "/.kr_history";
    history(history_list, &ev, H_LOAD, history_file.c_str());
  }
  el_set(editor, EL_EDITOR, "emacs");
  el_set(editor, EL_PROMPT, editor_prompt);
  el_set(editor, EL_HIST, history, history_list);
  el_set(editor, EL_GETCFN, editor_getc);
  el_source(editor, nullptr);
  atexit(editor_end);
  return true;
}

// 1 with a line in pending, 0 at the end of the input, -1 interrupted.
int read_edited() {
  fflush(stdout);
  if (!prompt_text.empty()) {
    fputc('\r', stdout);  // the editor draws the prompt again, over itself
    fflush(stdout);
  }
  int count = 0;
  interrupt_newline = 0;
  const char* line = el_gets(editor, &count);
  interrupt_newline = 1;
  prompt_text.clear();
  if (!line || count <= 0) {
    if (interrupt_pending()) {
      fputc('\n', stdout);
      fflush(stdout);
      return -1;
    }
    return 0;
  }
  pending.assign(line, size_t(count));
  pending_at = 0;
  std::string entry = pending;
  while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
  if (entry.find_first_not_of(" \t") != std::string::npos) {
    HistEvent ev;
    history(history_list, &ev, H_ENTER, entry.c_str());
  }
  return 1;
}

#else

bool editor_ready() { return false; }
int read_edited() { return 0; }

#endif

int console_fill(stream* s) {
  if (pending_at >= pending.size()) {
    if (input_ended) return 0;
    const int r = editor_ready() ? read_edited() : read_raw();
    if (r == 0) input_ended = true;
    if (r <= 0) return r;
  }
  size_t n = pending.size() - pending_at;
  if (n > s->bsize) n = s->bsize;
  memcpy(s->cbuf, pending.data() + pending_at, n);
  pending_at += n;
  s->cptr = s->cbuf - 1;
  return static_cast<int>(n);
}

int console_available(stream* s, int32_t* count) {
  const int64_t n = (s->endptr - s->cptr) + int64_t(pending.size() - pending_at);
  *count = n == 0 && (input_ended || s->end_status) ? -1 : static_cast<int32_t>(n);
  return 0;
}

// flushfile on %stdin: what was read ahead is dropped.
int console_flush(stream* s) {
  pending.clear();
  pending_at = 0;
  return original_in->flush(s);
}

}  // namespace

void console_input_attach(stream* std_in, stream* std_out) {
  pending.clear();
  pending_at = 0;
  input_ended = false;
  prompt_text.clear();
  original_in = std_in->procs;
  in_procs = *original_in;
  in_procs.fill = console_fill;
  in_procs.available = console_available;
  in_procs.flush = console_flush;
  std_in->procs = &in_procs;
  original_out = std_out->procs;
  out_procs = *original_out;
  out_procs.drain = tapped_drain;
  out_procs.flush = tapped_flush;
  std_out->procs = &out_procs;
}
