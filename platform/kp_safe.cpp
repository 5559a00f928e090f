// Safe mode: the allowed folders, files and outputs, and the checks.
//
// Method.  Every check works on real paths (realpath(3): symbolic links,
// "." and ".." resolved, relative names taken from the current folder).
// An allowed folder is resolved when a check first needs it (and again
// while it does not exist); a name is allowed when its real path equals an
// allowed file's or lies below an allowed folder's.  A name that does not
// exist is judged by its folder's real path and its last part, so that a
// missing file inside an allowed folder is "not found", while anything whose
// folder cannot be resolved is refused.  Outputs are compared as the
// command line wrote them: the devices make the page names from them.
#include "platform/kp_safe.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct place {
  std::string given;
  std::string real;  // empty until resolved
};

bool enabled;
std::vector<place> dirs;
std::vector<place> files;
std::vector<std::string> outputs;

bool resolve_existing(const char* name, std::string* out) {
  char buf[PATH_MAX];
  if (!realpath(name, buf)) return false;
  *out = buf;
  return true;
}

// The real path of a name, which need not exist as long as its folder does.
bool real_path(const char* name, std::string* out) {
  if (!*name) return false;
  if (resolve_existing(name, out)) return true;
  std::string n = name;
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  const size_t slash = n.rfind('/');
  const std::string last = slash == std::string::npos ? n : n.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return false;
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : n.substr(0, slash);
  std::string real_folder;
  if (!resolve_existing(folder.c_str(), &real_folder)) return false;
  *out = real_folder == "/" ? "/" + last : real_folder + "/" + last;
  return true;
}

bool resolved(place* p) {
  if (p->real.empty()) (void)resolve_existing(p->given.c_str(), &p->real);
  return !p->real.empty();
}

bool inside(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool allowed(const std::string& path) {
  for (place& f : files)
    if (resolved(&f) && f.real == path) return true;
  for (place& d : dirs)
    if (resolved(&d) && inside(path, d.real)) return true;
  return false;
}

}  // namespace

void kp_safe_enable() { enabled = true; }
bool kp_safe_enabled() { return enabled; }

void kp_safe_allow_dir(const char* dir, size_t length) {
  if (length == 0) return;
  std::string d(dir, length);
  for (const place& p : dirs)
    if (p.given == d) return;
  dirs.push_back({d, ""});
}

void kp_safe_allow_dir_list(const char* list) {
  while (list && *list) {
    const size_t n = strcspn(list, ":;");
    kp_safe_allow_dir(list, n);
    list += n;
    if (*list) list++;
  }
}

void kp_safe_allow_file(const char* name) {
  if (*name) files.push_back({name, ""});
}

void kp_safe_allow_output(const char* destination) { outputs.emplace_back(destination); }

bool kp_safe_may_read(const char* name, char* out, size_t size) {
  std::string path;
  if (!enabled) {
    path = name;
  } else if (!real_path(name, &path) || !allowed(path)) {
    return false;
  }
  if (out) {
    if (path.size() >= size) return false;
    memcpy(out, path.c_str(), path.size() + 1);
  }
  return true;
}

bool kp_safe_may_write_output(const char* destination) {
  // A command is started only when the command line named it, safe mode or
  // not: a program chooses where its pages go, never what runs.
  if (!enabled && destination[0] != '|') return true;
  for (const std::string& o : outputs)
    if (o == destination) return true;
  return false;
}

bool kp_safe_may_change_files() { return !enabled; }
