// Runs PostScript test files through the kr binary and checks their output
// against the expectations written in the files themselves:
//
//   % expect: <text>         the next line the program prints is <text>
//   % expect-error: <line>   the next line printed on standard error
//   % kr-args: <args>        switches given to kr before the file
//   % stdin: <text>          a line given to kr on its standard input
//   % exit: <n>              the expected exit code (default 0)
//   % golden: <image> <dump> the image dump <dump>, which the program writes
//                            into the working directory, equals the golden
//                            image tests/golden/<image> pixel for pixel
//
// Golden images: the dump is removed before kr runs, so a stale file cannot
// pass; a difference is reported as the number of pixel bytes that differ.
// With KR_UPDATE_GOLDEN=1 in the environment the dumps replace the golden
// images instead (review them before committing).
//
// Usage: ps_runner <kr> <file.ps>...   Prints one line per failure and a
// summary "N passed, N failed"; exits with 1 when anything failed.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct expectations {
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::vector<std::string> args;
  std::string stdin_text;
  int exit_code = 0;
  std::vector<std::pair<std::string, std::string>> golden;  // image, dump
};

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  return s;
}

bool directive(const std::string& line, const char* key, std::string* value) {
  size_t p = line.find(key);
  if (p == std::string::npos) return false;
  // The directive must follow a % comment start.
  size_t pct = line.rfind('%', p);
  if (pct == std::string::npos) return false;
  for (size_t i = pct + 1; i < p; i++)
    if (line[i] != ' ') return false;
  *value = line.substr(p + strlen(key));
  if (!value->empty() && (*value)[0] == ' ') value->erase(0, 1);
  *value = trim_right(*value);
  return true;
}

expectations read_expectations(const std::string& path) {
  expectations e;
  std::ifstream in(path);
  std::string line, v;
  while (std::getline(in, line)) {
    if (directive(line, "expect:", &v))
      e.out.push_back(v);
    else if (directive(line, "expect-error:", &v))
      e.err.push_back(v);
    else if (directive(line, "kr-args:", &v)) {
      std::istringstream words(v);
      std::string w;
      while (words >> w) e.args.push_back(w);
    } else if (directive(line, "stdin:", &v))
      e.stdin_text += v + "\n";
    else if (directive(line, "exit:", &v))
      e.exit_code = atoi(v.c_str());
    else if (directive(line, "golden:", &v)) {
      std::istringstream words(v);
      std::string image, dump;
      words >> image >> dump;
      e.golden.emplace_back(image, dump);
    }
  }
  return e;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(trim_right(line));
  return out;
}

std::string read_file(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  *ok = in.good() || in.eof();
  return ss.str();
}

// Splits an image dump into its header (magic, comment, size and, for P5
// and P6, the maximum value) and its pixel bytes.
bool split_pnm(const std::string& s, std::string* header, std::string* body) {
  if (s.size() < 2 || s[0] != 'P' || (s[1] != '4' && s[1] != '5' && s[1] != '6')) return false;
  size_t pos = 0;
  for (int i = 0; i < (s[1] == '4' ? 3 : 4); i++) {
    pos = s.find('\n', pos);
    if (pos == std::string::npos) return false;
    pos++;
  }
  *header = s.substr(0, pos);
  *body = s.substr(pos);
  return true;
}

// Compares (or, when updating, replaces) one golden image.
bool check_golden(const std::string& file, const std::string& image, const std::string& dump) {
  const std::string dir = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
  const std::string golden_path = dir + "/../golden/" + image;
  bool ok;
  const std::string got = read_file(dump, &ok);
  if (!ok || got.empty()) {
    printf("%s: the program wrote no image %s\n", file.c_str(), dump.c_str());
    return false;
  }
  if (const char* u = getenv("KR_UPDATE_GOLDEN"); u && *u == '1') {
    std::ofstream(golden_path, std::ios::binary) << got;
    printf("%s: golden image %s updated\n", file.c_str(), image.c_str());
    return true;
  }
  const std::string want = read_file(golden_path, &ok);
  std::string want_header, want_body, got_header, got_body;
  if (!ok || !split_pnm(want, &want_header, &want_body)) {
    printf("%s: golden image %s is missing or unreadable (KR_UPDATE_GOLDEN=1 makes it)\n", file.c_str(),
           image.c_str());
    return false;
  }
  if (!split_pnm(got, &got_header, &got_body) || got_header != want_header || got_body.size() != want_body.size()) {
    printf("%s: %s is not an image of the golden image %s's kind and size\n", file.c_str(), dump.c_str(),
           image.c_str());
    return false;
  }
  long n = 0;
  for (size_t i = 0; i < got_body.size(); i++) n += got_body[i] != want_body[i];
  if (n) printf("%s: %s: %ld bytes differ from the golden image %s\n", file.c_str(), dump.c_str(), n, image.c_str());
  return n == 0;
}

std::string slurp(FILE* f) {
  std::string s;
  char buf[4096];
  size_t n;
  rewind(f);
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Runs kr; returns its exit code, with stdout and stderr captured.
int run(const std::string& kr, const std::vector<std::string>& args, const std::string& file,
        const std::string& input, std::string* out, std::string* err) {
  FILE* fin = tmpfile();
  FILE* fout = tmpfile();
  FILE* ferr = tmpfile();
  fwrite(input.data(), 1, input.size(), fin);
  rewind(fin);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(fin), 0);
    dup2(fileno(fout), 1);
    dup2(fileno(ferr), 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kr.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>(file.c_str()));
    argv.push_back(nullptr);
    execv(kr.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *out = slurp(fout);
  *err = slurp(ferr);
  fclose(fin);
  fclose(fout);
  fclose(ferr);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool compare(const std::string& file, const char* what, const std::vector<std::string>& want,
             const std::vector<std::string>& got) {
  bool ok = true;
  size_t n = want.size() > got.size() ? want.size() : got.size();
  for (size_t i = 0; i < n; i++) {
    const std::string w = i < want.size() ? want[i] : "<nothing>";
    const std::string g = i < got.size() ? got[i] : "<nothing>";
    if (w != g) {
      printf("%s: %s line %zu: expected '%s', got '%s'\n", file.c_str(), what, i + 1, w.c_str(), g.c_str());
      ok = false;
      break;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ps_runner <kr> <file.ps>...\n");
    return 2;
  }
  std::string kr = argv[1];
  int passed = 0, failed = 0;
  for (int i = 2; i < argc; i++) {
    std::string file = argv[i];
    expectations e = read_expectations(file);
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), e.args.begin(), e.args.end());
    std::string out, err;
    for (const auto& g : e.golden) remove(g.second.c_str());
    int code = run(kr, args, file, e.stdin_text, &out, &err);
    bool ok = compare(file, "stdout", e.out, lines_of(out));
    if (!e.err.empty()) ok = compare(file, "stderr", e.err, lines_of(err)) && ok;
    for (const auto& g : e.golden) ok = check_golden(file, g.first, g.second) && ok;
    if (code != e.exit_code) {
      printf("%s: exit code %d, expected %d\n", file.c_str(), code, e.exit_code);
      ok = false;
    }
    if (!ok && !err.empty()) {
      // The start of the error output is what explains a failure.
      std::vector<std::string> lines = lines_of(err);
      printf("%s: stderr:\n", file.c_str());
      for (size_t k = 0; k < lines.size() && k < 12; k++) printf("  %s\n", lines[k].c_str());
      if (lines.size() > 12) printf("  ... (%zu more lines)\n", lines.size() - 12);
    }
    (ok ? passed : failed)++;
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
