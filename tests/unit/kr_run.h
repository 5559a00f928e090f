// Running the kr binary from a test: arguments, standard input, extra
// environment, and a scratch folder (which is also the binary's TMPDIR).
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kr_run {

struct result {
  std::string out, err;
  int code;    // the exit code, or 128 + the signal
};

inline std::string slurp(FILE* f) {
  std::string s;
  char buf[4096];
  size_t n;
  rewind(f);
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A folder for one test, with the files it makes.
struct folder {
  std::string dir;
  folder() {
    char t[] = "/tmp/kr_run_XXXXXX";
    dir = mkdtemp(t);
  }
  ~folder() { (void)system(("rm -rf " + dir).c_str()); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string file(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }
};

// What a started kr gets besides its arguments: a folder to run in (empty:
// this one) and environment variables to set (an empty value unsets).
struct setting {
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;
};

// Starts kr; its standard streams are the files given.  KR_LIB is unset
// unless the setting gives it.
inline pid_t start(const std::vector<std::string>& args, FILE* in, FILE* out, FILE* err, const setting& s) {
  const std::string kr = std::string(KR_BINARY_DIR) + "/kr";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    unsetenv("KR_LIB");
    for (const auto& [name, value] : s.env) value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    if (!s.cwd.empty() && chdir(s.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(kr.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kr.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Starts kr in `cwd` with TMPDIR = tmpdir.
inline pid_t start(const std::vector<std::string>& args, FILE* in, FILE* out, FILE* err, const std::string& cwd,
                   const std::string& tmpdir) {
  return start(args, in, out, err, setting{cwd, {{"TMPDIR", tmpdir}}});
}

inline int status_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

inline int status_code(int status);

// Runs kr to its end with the standard input given.
inline result run(const std::vector<std::string>& args, const std::string& input, const setting& s) {
  FILE* fin = tmpfile();
  FILE* fout = tmpfile();
  FILE* ferr = tmpfile();
  fwrite(input.data(), 1, input.size(), fin);
  rewind(fin);
  const pid_t pid = start(args, fin, fout, ferr, s);
  int status = 0;
  waitpid(pid, &status, 0);
  result r{slurp(fout), slurp(ferr), status_code(status)};
  fclose(fin);
  fclose(fout);
  fclose(ferr);
  return r;
}

// Runs kr to its end in the folder, which is also its TMPDIR (or tmpdir).
inline result run(const folder& f, const std::vector<std::string>& args, const std::string& input = "",
                  const std::string& tmpdir = "") {
  return run(args, input, setting{f.dir, {{"TMPDIR", tmpdir.empty() ? f.dir : tmpdir}}});
}

// A portable bitmap: its kind (4, 5, 6), size and pixel bytes.
struct pnm {
  int kind = 0, width = 0, height = 0;
  std::string pixels;
};
// Reads the images of a file, one after another.
inline std::vector<pnm> read_pnm(const std::string& data) {
  std::vector<pnm> out;
  size_t p = 0;
  auto token = [&]() {
    for (;;) {
      while (p < data.size() && isspace(static_cast<unsigned char>(data[p]))) p++;
      if (p < data.size() && data[p] == '#') {
        while (p < data.size() && data[p] != '\n') p++;
        continue;
      }
      break;
    }
    size_t s = p;
    while (p < data.size() && !isspace(static_cast<unsigned char>(data[p]))) p++;
    return data.substr(s, p - s);
  };
  while (p < data.size()) {
    pnm img;
    std::string magic = token();
    if (magic.size() != 2 || magic[0] != 'P') break;
    img.kind = magic[1] - '0';
    img.width = atoi(token().c_str());
    img.height = atoi(token().c_str());
    if (img.kind != 4) token();  // the maximum value
    p++;                         // the one white space before the pixels
    const size_t bytes = img.kind == 4 ? size_t((img.width + 7) / 8) * img.height
                                       : size_t(img.width) * img.height * (img.kind == 6 ? 3 : 1);
    if (p + bytes > data.size()) break;
    img.pixels = data.substr(p, bytes);
    p += bytes;
    out.push_back(img);
  }
  return out;
}

}  // namespace kr_run
