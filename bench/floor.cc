// annosift_floor: a yardstick for bench/run, not a tool.
//
//     annosift_floor [--jobs=N] [--yolo] IN_ROOT OUT_ROOT
//
// Does only the file work that a cleaning run of IN_ROOT into OUT_ROOT
// cannot avoid, as fast as plain system calls on N threads allow, so that
// bench/run can show how far annosift is from what the file system itself
// can do. For every name listed in IN_ROOT/Annotations it tests whether the
// image IN_ROOT/JPEGImages/<stem>.jpg exists and, if it does, reads the
// annotation, writes its bytes unchanged to OUT_ROOT/Annotations/<name> and
// copies the image to OUT_ROOT/JPEGImages/<stem>.jpg with copy_file_range
// (plain reads and writes where the kernel cannot copy between the two file
// systems). The threads take entries from one shared counter. With --yolo
// the same for a YOLO dataset of one image folder: the label files of
// IN_ROOT/labels, paired with IN_ROOT/images/<stem>.jpg, go to
// OUT_ROOT/labels and OUT_ROOT/images.
//
// What it leaves out is exactly what annosift adds on top of the file work:
// no parsing or cleaning (every paired entry is written, also one that
// annosift would drop), no lines on standard output, no listing order, no
// staging (files are created under their final names and may be seen half
// written), no bounded memory for the listing, no care for what already
// stands in OUT_ROOT beyond truncating it. Errors end it with status 1 and
// one line on standard error; it leaves whatever it had written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what, int err) {
  std::fprintf(stderr, "annosift_floor: %s: %s\n", what.c_str(),
               std::strerror(err));
  std::exit(1);
}

int open_dir(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) die(path, errno);
  return fd;
}

int make_and_open_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) die(path, errno);
  return open_dir(path);
}

std::vector<std::string> list_names(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) die(dir, errno);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(d);
  return names;
}

void write_all(int fd, const char* data, size_t size, const std::string& what) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die(what, n < 0 ? errno : EIO);
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Copies the rest of `in` to `out`: in the kernel where it can, else by
// reading and writing through `buf`.
void copy_file(int in, int out, std::vector<char>& buf,
               const std::string& what) {
  bool copied_any = false;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      copied_any = true;
      continue;
    }
    if (n == 0) return;
    if (errno == EINTR) continue;
    if (copied_any || (errno != EXDEV && errno != EINVAL &&
                       errno != EOPNOTSUPP && errno != ENOSYS)) {
      die(what, errno);
    }
    break;
  }
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die(what, errno);
    if (n == 0) return;
    write_all(out, buf.data(), static_cast<size_t>(n), what);
  }
}

struct Dirs {
  int xml_in, jpg_in, xml_out, jpg_out;
};

void do_entry(const Dirs& d, const std::string& name, std::vector<char>& buf) {
  // The stem: the name without its last extension; a name of only leading
  // dots and one more part is its own stem.
  const size_t dot = name.rfind('.');
  const size_t first = name.find_first_not_of('.');
  const bool whole =
      dot == std::string::npos || first == std::string::npos || dot < first;
  const std::string jpg = name.substr(0, whole ? name.size() : dot) + ".jpg";
  struct stat st;
  if (::fstatat(d.jpg_in, jpg.c_str(), &st, 0) != 0) return;  // unpaired

  const int xin = ::openat(d.xml_in, name.c_str(), O_RDONLY);
  if (xin < 0) die(name, errno);
  std::string text;
  for (;;) {
    const ssize_t n = ::read(xin, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die(name, errno);
    if (n == 0) break;
    text.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(xin);
  const int xout =
      ::openat(d.xml_out, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (xout < 0) die(name, errno);
  write_all(xout, text.data(), text.size(), name);
  if (::close(xout) != 0) die(name, errno);

  const int jin = ::openat(d.jpg_in, jpg.c_str(), O_RDONLY);
  if (jin < 0) die(jpg, errno);
  const int jout =
      ::openat(d.jpg_out, jpg.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (jout < 0) die(jpg, errno);
  copy_file(jin, jout, buf, jpg);
  ::close(jin);
  if (::close(jout) != 0) die(jpg, errno);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = 1;
  bool yolo = false;
  int arg = 1;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (std::strncmp(argv[arg], "--jobs=", 7) == 0) {
      jobs = static_cast<unsigned>(std::atoi(argv[arg] + 7));
    } else if (std::strcmp(argv[arg], "--yolo") == 0) {
      yolo = true;
    } else {
      jobs = 0;  // an unknown option: the usage below
      break;
    }
  }
  if (argc - arg != 2 || jobs < 1) {
    std::fprintf(
        stderr, "usage: annosift_floor [--jobs=N] [--yolo] IN_ROOT OUT_ROOT\n");
    return 2;
  }
  const std::string in = argv[arg], out = argv[arg + 1];
  const std::string labels = yolo ? "/labels" : "/Annotations";
  const std::string images = yolo ? "/images" : "/JPEGImages";
  const std::vector<std::string> names = list_names(in + labels);
  ::close(make_and_open_dir(out));
  const Dirs d{open_dir(in + labels), open_dir(in + images),
               make_and_open_dir(out + labels),
               make_and_open_dir(out + images)};

  std::atomic<size_t> next{0};
  auto work = [&] {
    std::vector<char> buf(256 * 1024);
    for (size_t i; (i = next.fetch_add(1)) < names.size();) {
      do_entry(d, names[i], buf);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  return 0;
}
