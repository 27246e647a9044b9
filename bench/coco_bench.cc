// Reads a COCO instances file, judges it with the plain run's rules and
// writes the cleaned file, as the COCO reader and writer do in a run, and
// prints the time of each pass. bench/run-coco runs it beside Python's
// json.load of the same file.
//
//   annosift_coco_bench IN.json OUT.json
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "coco/coco_file.h"

namespace {

using annosift::Status;

// Reads the descriptor from its start, in the chunks asked for.
annosift::ByteSource fd_source(int fd, const std::string& path) {
  lseek(fd, 0, SEEK_SET);
  return [fd, path](char* buffer, size_t capacity, size_t* got) {
    const ssize_t n = read(fd, buffer, capacity);
    if (n < 0) return Status::IoError(path, errno);
    *got = static_cast<size_t>(n);
    return Status();
  };
}

class FdSink : public annosift::ExportSink {
 public:
  FdSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) return Status::IoError(path_, errno);
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Status();
  }

 private:
  int fd_;
  std::string path_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

int fail(const Status& s) {
  std::fprintf(stderr, "annosift_coco_bench: %s\n", s.ToString().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: annosift_coco_bench IN.json OUT.json\n");
    return 2;
  }
  const std::string in = argv[1];
  const std::string out = argv[2];
  const int in_fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) return fail(Status::IoError(in, errno));
  const int out_fd =
      open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out_fd < 0) return fail(Status::IoError(out, errno));

  const auto start = std::chrono::steady_clock::now();
  annosift::CocoFile file;
  if (Status s = annosift::read_coco_file(fd_source(in_fd, in), in, &file);
      !s.ok()) {
    return fail(s);
  }
  const double read_s = seconds_since(start);
  const auto judge_start = std::chrono::steady_clock::now();
  annosift::judge_coco_file(&file, annosift::RuleOptions());
  const double judge_s = seconds_since(judge_start);
  const auto write_start = std::chrono::steady_clock::now();
  FdSink sink(out_fd, out);
  if (Status s = annosift::write_cleaned_coco(file, false, fd_source(in_fd, in),
                                              in, sink);
      !s.ok()) {
    return fail(s);
  }
  if (close(out_fd) != 0) return fail(Status::IoError(out, errno));
  const double write_s = seconds_since(write_start);

  size_t kept = 0;
  for (const annosift::CocoAnnotation& a : file.annotations) kept += a.kept();
  std::printf(
      "{\"images\": %zu, \"annotations\": %zu, \"kept\": %zu, "
      "\"read_s\": %.3f, \"judge_s\": %.3f, \"write_s\": %.3f, "
      "\"total_s\": %.3f}\n",
      file.images.size(), file.annotations.size(), kept, read_s, judge_s,
      write_s, seconds_since(start));
  return 0;
}
