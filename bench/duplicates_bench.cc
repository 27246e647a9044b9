// The duplicate-image units on their own, for bench/run-duplicates:
//
//     annosift_duplicates_bench hash FILE...
//         each file's perceptual hash as 16 hexadecimal digits and its
//         name, or "-" and its name where it cannot be decoded
//     annosift_duplicates_bench grid FILE...
//         each file's grid of 32 by 32 grey cells, the hash's input: its
//         name, then the 1024 levels row by row, on one line
//     annosift_duplicates_bench group N D [THREADS]
//         groups N perceptual hashes within D bits on THREADS threads
//         (default 1): nine in ten random, one in ten a near copy of an
//         earlier one; prints the seconds of the best of three runs (and
//         the least processor time they took, which a loaded machine
//         changes less), the groups found, and the peak memory the grouping
//         took beyond the hashes, in bytes per hash
//     annosift_duplicates_bench exact-cost DIR
//         for each regular file of DIR, the copy the run makes anyway
//         (copy_file_range to an unnamed file in DIR), alone and
//         followed by each way of hashing the bytes: read back into a
//         buffer kept from file to file, or mapped; prints microseconds
//         per file for each, the best of five rounds
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "duplicates/exact_hash.h"
#include "duplicates/groups.h"
#include "duplicates/picture_hash.h"
#include "fs/disk.h"

namespace annosift {
namespace {

[[noreturn]] void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

std::string read_whole(const char* path) {
  std::string bytes;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) die(path);
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

int hash_files(int argc, char** argv) {
  for (int i = 2; i < argc; i++) {
    uint64_t hash = 0;
    if (perceptual_hash_of_image(read_whole(argv[i]), &hash)) {
      std::printf("%016llx %s\n", static_cast<unsigned long long>(hash),
                  argv[i]);
    } else {
      std::printf("- %s\n", argv[i]);
    }
  }
  return 0;
}

int grid_files(int argc, char** argv) {
  for (int i = 2; i < argc; i++) {
    std::optional<GreyThumbnail> thumbnail;
    if (!thumbnail_of_image(read_whole(argv[i]), &thumbnail)) continue;
    std::printf("%s", argv[i]);
    for (int y = 0; y < GreyThumbnail::kSide; y++) {
      for (int x = 0; x < GreyThumbnail::kSide; x++)
        std::printf(" %.2f", thumbnail->cell(x, y));
    }
    std::printf("\n");
  }
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// The processor time the process has taken so far, user and system.
double cpu_seconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peak resident memory of this program (not getrusage's, which keeps
// a larger peak of the process that started it across the exec).
long peak_kib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) die("/proc/self/status");
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(status);
  return kib;
}

int group(size_t n, int d, int threads) {
  uint64_t state = 20240601;
  auto next = [&] {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  };
  std::vector<uint64_t> hashes;
  hashes.reserve(n);
  while (hashes.size() < n) {
    if (hashes.empty() || next() % 10 != 0) {
      hashes.push_back(next());
    } else {
      uint64_t h = hashes[next() % hashes.size()];
      for (int k = int(next() % (d + 1)); k > 0; k--)
        h ^= uint64_t{1} << (next() % 64);
      hashes.push_back(h);
    }
  }
  long before = peak_kib();
  double best = 1e9, best_cpu = 1e9;
  size_t groups = 0;
  for (int round = 0; round < 3; round++) {
    auto start = std::chrono::steady_clock::now();
    double cpu_start = cpu_seconds();
    Groups found = near_groups(hashes, d, threads);
    best = std::min(best, seconds_since(start));
    best_cpu = std::min(best_cpu, cpu_seconds() - cpu_start);
    groups = 0;
    for (size_t i = 0; i < found.size(); i++) groups += found[i] == i;
  }
  double per_hash = double(peak_kib() - before) * 1024 / double(n);
  std::printf(
      "%zu hashes within %d bits on %d threads: %.3f s (%.3f s of processor "
      "time), %zu groups, %.1f bytes a hash\n",
      n, d, threads, best, best_cpu, groups, per_hash);
  return 0;
}

struct File {
  std::string path;
  off_t size;
};

std::vector<File> regular_files(const char* dir) {
  std::vector<File> files;
  DIR* d = opendir(dir);
  if (d == nullptr) die(dir);
  while (dirent* e = readdir(d)) {
    std::string path = std::string(dir) + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files.push_back({path, st.st_size});
  }
  closedir(d);
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

enum class Way { kCopyAlone, kReadBack, kMap };

// The copy of one file, then its hash the way asked; returns a bit of the
// hash so that nothing is optimised away.
uint64_t copy_and_hash(Disk& disk, const File& file, const char* out_dir,
                       Way way, std::string* buffer) {
  int in = ::open(file.path.c_str(), O_RDONLY);
  int out = ::open(out_dir, O_TMPFILE | O_WRONLY, 0600);
  if (in < 0 || out < 0) die(file.path);
  size_t left = file.size;
  while (left > 0) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
    if (n <= 0) die("copy_file_range");
    left -= n;
  }
  uint64_t bit = 0;
  if (way == Way::kReadBack) {
    ExactHash hash;
    if (!hash_file(disk, in, file.path, buffer, &hash).ok()) die(file.path);
    bit = hash.low & 1;
  } else if (way == Way::kMap && file.size > 0) {
    void* map = ::mmap(nullptr, file.size, PROT_READ,
                       MAP_PRIVATE | MAP_POPULATE, in, 0);
    if (map == MAP_FAILED) die("mmap");
    bit = exact_hash(std::string_view(static_cast<char*>(map), file.size)).low &
          1;
    ::munmap(map, file.size);
  }
  ::close(in);
  ::close(out);
  return bit;
}

int exact_cost(const char* dir) {
  std::vector<File> files = regular_files(dir);
  if (files.empty()) die("no files");
  Disk& disk = RealDisk();
  std::string buffer;
  const struct {
    const char* name;
    Way way;
  } ways[] = {{"copy alone", Way::kCopyAlone},
              {"copy, read back and hash", Way::kReadBack},
              {"copy, map and hash", Way::kMap}};
  double best[3] = {1e9, 1e9, 1e9};
  uint64_t bits = 0;
  for (int round = 0; round < 5; round++) {
    for (int w = 0; w < 3; w++) {
      auto start = std::chrono::steady_clock::now();
      for (const File& f : files)
        bits += copy_and_hash(disk, f, dir, ways[w].way, &buffer);
      best[w] = std::min(best[w], seconds_since(start));
    }
  }
  off_t bytes = 0;
  for (const File& f : files) bytes += f.size;
  std::printf("%zu files, %.0f KB each on average\n", files.size(),
              double(bytes) / files.size() / 1000);
  for (int w = 0; w < 3; w++) {
    std::printf("%-26s %7.1f us a file (%.3f x the copy alone)\n", ways[w].name,
                best[w] * 1e6 / files.size(), best[w] / best[0]);
  }
  return bits == uint64_t(-1);
}

}  // namespace
}  // namespace annosift

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hash") return annosift::hash_files(argc, argv);
  if (mode == "grid") return annosift::grid_files(argc, argv);
  if (mode == "group" && (argc == 4 || argc == 5))
    return annosift::group(std::strtoull(argv[2], nullptr, 10),
                           std::atoi(argv[3]),
                           argc == 5 ? std::atoi(argv[4]) : 1);
  if (mode == "exact-cost" && argc == 3) return annosift::exact_cost(argv[2]);
  std::fprintf(stderr,
               "usage: annosift_duplicates_bench hash FILE... | grid FILE... | "
               "group N D [THREADS] | "
               "exact-cost DIR\n");
  return 2;
}
