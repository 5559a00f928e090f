// Where printed pages go: scratch files, named files, page-number
// patterns, the standard output and pipes; and the list of open jobs.
//
// A page is reported as written only when its stream took every byte: the
// stream is flushed (a file of its own is closed) and checked before the
// page counts, and a page file that failed is deleted rather than left
// half written.  A file of its own is entered among the files deleted at
// exit until it is complete, so an interrupt leaves no partial page behind.
// Pipes: SIGPIPE is ignored once a pipe is open, so a command that ends
// early makes the next write fail (ioerror) instead of killing kr; its
// exit status is reported when the device closes.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "devices/page_settings.h"
#include "devices/printer_job.h"
#include "interp/errors.h"
#include "interp/heap.h"
#include "platform/kp.h"
#include "platform/kp_safe.h"

namespace {

constexpr const char* job_client = "printer job";
printer_job* jobs;

int report(const char* what, const char* name, int err) {
  if (err == 0) err = EIO;
  fprintf(stderr, "kr: %s %s: %s\n", what, name, strerror(err));
  return e_ioerror;
}

// "name-2.png" for page 2 of "name.png" (a dot in the last part of the
// name starts its extension).
bool numbered_name(const char* destination, unsigned page, char* out, size_t size) {
  const char* slash = strrchr(destination, '/');
  const char* dot = strrchr(slash ? slash : destination, '.');
  if (!dot || dot == destination || dot[-1] == '/') dot = destination + strlen(destination);
  const int n = snprintf(out, size, "%.*s-%u%s", int(dot - destination), destination, page, dot);
  return n >= 0 && size_t(n) < size;
}

int open_page_file(printer_job* job, const char* name) {
  strcpy(job->page_name, name);
  job->page = fopen(name, "wb");
  if (!job->page) return report("cannot open the output file", name, errno);
  job->page_slot = kp_remove_at_exit(name);
  return 0;
}

}  // namespace

printer_job* printer_job_new() {
  auto* job = static_cast<printer_job*>(heap_alloc_bytes(sizeof(printer_job), job_client));
  if (!job) return nullptr;
  memset(job, 0, sizeof *job);
  job->scratch_slot = job->page_slot = -1;
  job->next = jobs;
  jobs = job;
  return job;
}

int printer_job_open_output(printer_job* job, const char* destination, bool one_page_per_file) {
  job->one_page_per_file = one_page_per_file;
  if (!destination || !*destination) {
    job->kind = output_scratch;
    return 0;
  }
  if (strlen(destination) >= printer_name_size) {
    fprintf(stderr, "kr: the output name is too long\n");
    return e_ioerror;
  }
  strcpy(job->destination, destination);
  // Under safe mode pages go only where the command line said.
  if (!kp_safe_may_write_output(destination)) {
    fprintf(stderr, "kr: safe mode: pages may not go to %s\n", destination);
    return e_invalidfileaccess;
  }
  if (destination[0] == '|') {
    job->kind = output_pipe;
    signal(SIGPIPE, SIG_IGN);
    fflush(nullptr);  // what kr printed so far must not reach the command twice
    job->out = popen(destination + 1, "w");
    if (!job->out) return report("cannot start the output command", destination + 1, errno);
    return 0;
  }
  if (strcmp(destination, "-") == 0) {
    job->kind = output_stdout;
    job->out = stdout;
    return 0;
  }
  const int pattern = kr_output_pattern(destination);
  if (pattern < 0) {
    fprintf(stderr, "kr: the output name %s may hold one page number (%%d, %%03d ...) and %%%% only\n", destination);
    return e_ioerror;
  }
  if (pattern > 0) {
    job->kind = output_pattern;
    return 0;
  }
  job->kind = output_file;
  job->out = fopen(destination, "wb");
  if (!job->out) return report("cannot open the output file", destination, errno);
  return 0;
}

int printer_job_begin_page(printer_job* job, unsigned page, const char* suffix, FILE** out) {
  char name[printer_name_size];
  switch (job->kind) {
    case output_scratch:
      job->page = kp_open_scratch_file(suffix, job->page_name, sizeof job->page_name, &job->page_slot);
      if (!job->page) {
        fprintf(stderr, "could not open the scratch file %s.\n", job->page_name);
        return -1;
      }
      *out = job->page;
      return 0;
    case output_pattern:
      if (!kr_format_page_name(job->destination, page, name, sizeof name)) {
        fprintf(stderr, "kr: the name of page %u is too long\n", page);
        return e_ioerror;
      }
      KR_TRY(open_page_file(job, name));
      *out = job->page;
      return 0;
    case output_file:
      if (job->one_page_per_file && page > 1) {
        if (!numbered_name(job->destination, page, name, sizeof name)) {
          fprintf(stderr, "kr: the name of page %u is too long\n", page);
          return e_ioerror;
        }
        if (page == 2)
          fprintf(stderr, "kr: a file of this kind holds one page: page 2 goes to %s, and so on "
                          "(name the pages with %%d in -sOutputFile=)\n", name);
        KR_TRY(open_page_file(job, name));
        *out = job->page;
        return 0;
      }
      *out = job->out;
      return 0;
    case output_stdout:
    case output_pipe:
      if (job->pipe_failed) return e_ioerror;
      *out = job->out;
      return 0;
  }
  return -1;
}

int printer_job_end_page(printer_job* job, int code, int err, const char* kept_message) {
  FILE* f = job->page ? job->page : job->out;
  if (!f) return code;
  // The stream failed when it says so, or when what it holds cannot be
  // written out now.
  bool failed = ferror(f) != 0;
  const bool own = job->page != nullptr;
  if (own) {
    failed = fclose(job->page) != 0 || failed;
    job->page = nullptr;
  } else {
    failed = fflush(f) != 0 || failed;
    clearerr(f);
  }
  if (failed) {
    if (errno) err = errno;
    const char* name = own                          ? job->page_name
                       : job->kind == output_stdout ? "the standard output"
                       : job->kind == output_pipe   ? job->destination + 1
                                                    : job->destination;
    if (job->kind == output_pipe) {
      job->pipe_failed = 1;
      fprintf(stderr, "kr: the output command failed: %s: %s\n", name, strerror(err ? err : EIO));
    } else {
      fprintf(stderr, "kr: cannot write the page to %s: %s\n", name, strerror(err ? err : EIO));
    }
    code = e_ioerror;
  }
  if (own) {
    // A file of its own: complete, or gone.
    if (code < 0) remove(job->page_name);
    kp_keep_file(job->page_slot);
    job->page_slot = -1;
    if (code >= 0 && job->kind == output_scratch) fprintf(stderr, kept_message, job->page_name);
  }
  return code;
}

int printer_job_close_output(printer_job* job) {
  int code = 0;
  if (job->out) {
    switch (job->kind) {
      case output_pipe: {
        const int status = pclose(job->out);
        if (status == -1) {
          code = report("cannot finish the output command", job->destination + 1, errno);
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          fprintf(stderr, "kr: the output command %s failed (%s %d)\n", job->destination + 1,
                  WIFEXITED(status) ? "exit status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
          code = e_ioerror;
        }
        break;
      }
      case output_stdout:
        if (fflush(stdout) != 0) code = report("cannot write to", "the standard output", errno);
        break;
      default:
        if (fclose(job->out) != 0) code = report("cannot write to", job->destination, errno);
        break;
    }
    job->out = nullptr;
  }
  job->kind = output_scratch;
  job->destination[0] = 0;
  job->pipe_failed = 0;
  return code;
}

int printer_job_end(printer_job* job) {
  if (job->page) {
    fclose(job->page);
    remove(job->page_name);
    kp_keep_file(job->page_slot);
    job->page = nullptr;
  }
  printer_job_release_route(job);
  const int code = printer_job_close_output(job);
  for (printer_job** p = &jobs; *p; p = &(*p)->next) {
    if (*p == job) {
      *p = job->next;
      break;
    }
  }
  heap_free_bytes(job, job_client);
  return code;
}

void printer_job_release_route(printer_job* job) {
  if (job->scratch) {
    fclose(job->scratch);
    remove(job->scratch_name);
    kp_keep_file(job->scratch_slot);
    job->scratch = nullptr;
  }
  if (job->buffer) heap_free_bytes(job->buffer, "printer buffer");
  job->buffer = nullptr;
  job->buffer_size = 0;
}

void printer_close_all() {
  while (jobs) (void)printer_job_end(jobs);
}
