// Times the image checks on a folder of real JPEGs (bench/run-images makes
// them), with Google Benchmark:
//
//     annosift_image_bench [--benchmark_...] DIR THREADS
//
// Each benchmark runs on one thread and on THREADS threads, each thread
// taking every THREADS-th image; items/s is images checked per second.
//   decode_check/file     read the file into a buffer kept by the thread,
//                         then decode_image: the decode level as the tool
//                         would run it
//   decode_check/memory   decode_image on bytes already in memory
//   full_decompress       libjpeg's full decode to RGB pixels of the same
//                         bytes, and read_coefficients libjpeg's reading
//                         of the DCT coefficients alone: the alternatives
//                         to the decode at an eighth of the size that
//                         decode_image does
//   read_into_memory      reading the file alone
//   header_probe/memory   probe_image on bytes in memory: its own work
//   header_probe/file     open, probe_image through pread, close: the
//                         header level
//   copy/file             open, read and write the image to a file in
//                         /dev/shm, close: what the tool does anyway
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/decode.h"
#include "image/probe.h"

namespace annosift {
namespace {

std::vector<std::string> g_paths;
std::vector<std::string> g_bytes;

[[noreturn]] void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

// Replaces *bytes with the file's content. A buffer kept from image to
// image costs no page faults: a fresh one of 100 KB each time would.
void read_whole(const std::string& path, std::string* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  struct stat st;
  if (fstat(fd, &st) != 0) die(path);
  bytes->resize(size_t(st.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n <= 0) die(path);
    done += size_t(n);
  }
  close(fd);
}

// The image's bytes through pread, as the tool would hand them in.
class FileBytes : public ImageBytes {
 public:
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const override { return size_; }
  Status read(uint64_t offset, size_t n, std::string* out) override {
    out->resize(n);
    ssize_t got = pread(fd_, out->data(), n, off_t(offset));
    if (got < 0) return Status::IoError("image", errno);
    out->resize(size_t(got));
    return Status();
  }

 private:
  int fd_;
  uint64_t size_;
};

// Runs `check` on the images this thread takes, counting them.
template <typename Check>
void each_image(benchmark::State& state, Check check) {
  size_t k = size_t(state.thread_index());
  for (auto _ : state) {
    check(k % g_paths.size());
    k += size_t(state.threads());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void check_ok(const Status& s) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.ToString().c_str());
    std::exit(1);
  }
}

void decode_check_file(benchmark::State& state) {
  std::string bytes;
  each_image(state, [&](size_t k) {
    read_whole(g_paths[k], &bytes);
    ImageInfo info;
    check_ok(decode_image(bytes, g_paths[k], &info));
  });
}

void decode_check_memory(benchmark::State& state) {
  each_image(state, [](size_t k) {
    ImageInfo info;
    check_ok(decode_image(g_bytes[k], g_paths[k], &info));
  });
}

// The images are whole: libjpeg's default error handling, which exits,
// stays.
void full_decompress(benchmark::State& state) {
  std::vector<JSAMPLE> row;
  each_image(state, [&](size_t k) {
    jpeg_decompress_struct jpeg;
    jpeg_error_mgr errors;
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg,
                 reinterpret_cast<const unsigned char*>(g_bytes[k].data()),
                 g_bytes[k].size());
    jpeg_read_header(&jpeg, TRUE);
    jpeg_start_decompress(&jpeg);
    row.resize(size_t(jpeg.output_width) * size_t(jpeg.output_components));
    JSAMPROW rows[] = {row.data()};
    while (jpeg.output_scanline < jpeg.output_height)
      jpeg_read_scanlines(&jpeg, rows, 1);
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    benchmark::DoNotOptimize(row.data());
  });
}

void read_coefficients(benchmark::State& state) {
  each_image(state, [&](size_t k) {
    jpeg_decompress_struct jpeg;
    jpeg_error_mgr errors;
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg,
                 reinterpret_cast<const unsigned char*>(g_bytes[k].data()),
                 g_bytes[k].size());
    jpeg_read_header(&jpeg, TRUE);
    benchmark::DoNotOptimize(jpeg_read_coefficients(&jpeg));
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
  });
}

void read_into_memory(benchmark::State& state) {
  std::string bytes;
  each_image(state, [&](size_t k) {
    read_whole(g_paths[k], &bytes);
    benchmark::DoNotOptimize(bytes.data());
  });
}

void header_probe_memory(benchmark::State& state) {
  each_image(state, [](size_t k) {
    MemoryImageBytes src(g_bytes[k]);
    ImageInfo info;
    check_ok(probe_image(src, g_paths[k], &info));
  });
}

void header_probe_file(benchmark::State& state) {
  each_image(state, [](size_t k) {
    int fd = open(g_paths[k].c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) die(g_paths[k]);
    FileBytes src(fd, uint64_t(st.st_size));
    ImageInfo info;
    check_ok(probe_image(src, g_paths[k], &info));
    close(fd);
  });
}

void copy_file(benchmark::State& state) {
  std::string out = "/dev/shm/annosift-image-bench-" +
                    std::to_string(getpid()) + "-" +
                    std::to_string(state.thread_index());
  std::vector<char> buffer(64 * 1024);
  each_image(state, [&](size_t k) {
    int in = open(g_paths[k].c_str(), O_RDONLY | O_CLOEXEC);
    int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || to < 0) die(out);
    ssize_t n;
    while ((n = read(in, buffer.data(), buffer.size())) > 0) {
      if (write(to, buffer.data(), size_t(n)) != n) die(out);
    }
    close(in);
    close(to);
  });
  unlink(out.c_str());
}

std::vector<std::string> jpegs_in(const std::string& dir) {
  std::vector<std::string> paths;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) die(dir);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.ends_with(".jpg")) paths.push_back(dir + "/" + name);
  }
  closedir(d);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace
}  // namespace annosift

int main(int argc, char** argv) {
  using namespace annosift;
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--benchmark_...] DIR THREADS\n", argv[0]);
    return 2;
  }
  g_paths = jpegs_in(argv[1]);
  if (g_paths.empty()) {
    std::fprintf(stderr, "no *.jpg in %s\n", argv[1]);
    return 2;
  }
  g_bytes.resize(g_paths.size());
  for (size_t k = 0; k < g_paths.size(); k++)
    read_whole(g_paths[k], &g_bytes[k]);
  int threads = std::atoi(argv[2]);
  benchmark::internal::Benchmark* benchmarks[] = {
      benchmark::RegisterBenchmark("decode_check/file", decode_check_file),
      benchmark::RegisterBenchmark("decode_check/memory", decode_check_memory),
      benchmark::RegisterBenchmark("full_decompress", full_decompress),
      benchmark::RegisterBenchmark("read_coefficients", read_coefficients),
      benchmark::RegisterBenchmark("read_into_memory", read_into_memory),
      benchmark::RegisterBenchmark("header_probe/memory", header_probe_memory),
      benchmark::RegisterBenchmark("header_probe/file", header_probe_file),
      benchmark::RegisterBenchmark("copy/file", copy_file),
  };
  for (benchmark::internal::Benchmark* b : benchmarks) {
    b->Threads(1)->Threads(threads)->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
