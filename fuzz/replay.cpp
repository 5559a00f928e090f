// Runs a fuzz target without libFuzzer: every file named on the command line
// (or found in a folder named there) is given once to LLVMFuzzerTestOneInput,
// in name order.  The tests use it to replay the corpus and the regression
// cases that fuzzing found, in the ordinary and the sanitizer builds.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Paths are made absolute: the target may change the working folder.
void collect(const std::string& given, std::vector<std::string>* files) {
  char* absolute = realpath(given.c_str(), nullptr);
  std::string path = absolute ? absolute : given;
  free(absolute);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    fprintf(stderr, "replay: cannot open %s\n", path.c_str());
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(path);
    return;
  }
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> inside;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') inside.push_back(path + "/" + entry->d_name);
  closedir(dir);
  std::sort(inside.begin(), inside.end());
  for (const auto& p : inside) collect(p, files);
}

bool read_file(const std::string& path, std::vector<uint8_t>* data) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data->insert(data->end(), buffer, buffer + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) collect(argv[i], &files);
  if (files.empty()) {
    fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  // The target may redirect the standard streams: report on stderr first.
  fprintf(stderr, "replay: %zu inputs\n", files.size());
  LLVMFuzzerInitialize(&argc, &argv);
  for (const auto& path : files) {
    std::vector<uint8_t> data;
    if (!read_file(path, &data)) {
      fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  fprintf(stderr, "replay: done\n");
  return 0;
}
