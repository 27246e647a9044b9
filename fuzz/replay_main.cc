// Runs a fuzz target's LLVMFuzzerTestOneInput on files, without libFuzzer:
//   REPLAYER PATH...
// Each PATH is a file or a directory whose regular files are all run, in
// name order. A broken invariant aborts; the replayer also fails when it
// finds no input at all, so an empty or missing corpus cannot pass.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const dirent* entry = ::readdir(d)) {
    const std::string path = dir + "/" + entry->d_name;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      files.push_back(path);
    }
  }
  ::closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

// Runs one file; its bytes sit in a buffer of exactly their size, so that
// AddressSanitizer sees any read past the end.
bool run_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::string content;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    content.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    std::fprintf(stderr, "%s: read error\n", path.c_str());
    return false;
  }
  std::unique_ptr<uint8_t[]> exact(
      new uint8_t[content.size() + (content.empty() ? 1 : 0)]);
  std::memcpy(exact.get(), content.data(), content.size());
  LLVMFuzzerTestOneInput(exact.get(), content.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
    return 2;
  }
  size_t runs = 0;
  for (int k = 1; k < argc; ++k) {
    std::vector<std::string> files;
    if (is_directory(argv[k])) {
      files = files_in(argv[k]);
    } else {
      files.push_back(argv[k]);
    }
    for (const std::string& file : files) {
      if (!run_file(file)) return 1;
      ++runs;
    }
  }
  if (runs == 0) {
    std::fprintf(stderr, "no input found\n");
    return 1;
  }
  std::printf("%zu inputs ran\n", runs);
  return 0;
}
