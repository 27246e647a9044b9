// annosift_decode_floor: a yardstick for bench/run, not a tool.
//
//     annosift_decode_floor [--jobs=N] DIR
//
// Does only the work that any complete check of the JPEGs in DIR cannot
// avoid: reads each *.jpg whole into a buffer of its thread's and decodes
// it with libjpeg at an eighth of its size, handed over in pieces of 511
// bytes so that libjpeg checks every Huffman code (the same decode
// annosift's decode level does, with nothing else around it). The threads
// take the files from one shared counter.
//
// What it leaves out is what a run adds: no probe of the header, no
// annotation, no copy, no lines. A file that does not decode cleanly (an
// error or a warning of libjpeg) ends it with status 1 and one line on
// standard error, so that it is timed only on images the run accepts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "annosift_decode_floor: %s: %s\n", what.c_str(),
               why.c_str());
  std::exit(1);
}

void read_whole(const std::string& path, std::vector<unsigned char>* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(path, std::strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) die(path, std::strerror(errno));
  bytes->resize(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n <= 0) die(path, n < 0 ? std::strerror(errno) : "cut short");
    got += size_t(n);
  }
  close(fd);
}

constexpr size_t kPiece = 511;

struct Source {
  jpeg_source_mgr manager;
  const unsigned char* data;
  size_t size;
  size_t at;
};

struct Errors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void start(j_decompress_ptr) {}
void end(j_decompress_ptr) {}

boolean next_piece(j_decompress_ptr jpeg) {
  auto* src = reinterpret_cast<Source*>(jpeg->src);
  static const unsigned char kEoi[] = {0xFF, JPEG_EOI};
  if (src->at >= src->size) {
    WARNMS(jpeg, JWRN_JPEG_EOF);
    src->manager.next_input_byte = kEoi;
    src->manager.bytes_in_buffer = 2;
    return TRUE;
  }
  size_t n = std::min(kPiece, src->size - src->at);
  src->manager.next_input_byte = src->data + src->at;
  src->manager.bytes_in_buffer = n;
  src->at += n;
  return TRUE;
}

void skip(j_decompress_ptr jpeg, long n) {
  auto* src = reinterpret_cast<Source*>(jpeg->src);
  if (n <= 0) return;
  if (size_t(n) <= src->manager.bytes_in_buffer) {
    src->manager.next_input_byte += n;
    src->manager.bytes_in_buffer -= size_t(n);
    return;
  }
  src->at =
      std::min(src->size, src->at + (size_t(n) - src->manager.bytes_in_buffer));
  src->manager.bytes_in_buffer = 0;
  next_piece(jpeg);
}

[[noreturn]] void fail(j_common_ptr jpeg) {
  std::longjmp(reinterpret_cast<Errors*>(jpeg->err)->jump, 1);
}

void message(j_common_ptr jpeg, int level) {
  if (level < 0) fail(jpeg);
}

// Whether the JPEG decodes at an eighth without an error or a warning.
bool decodes(const std::vector<unsigned char>& bytes) {
  jpeg_decompress_struct jpeg;
  Errors errors;
  Source src{{}, bytes.data(), bytes.size(), 0};
  src.manager.init_source = start;
  src.manager.fill_input_buffer = next_piece;
  src.manager.skip_input_data = skip;
  src.manager.resync_to_restart = jpeg_resync_to_restart;
  src.manager.term_source = end;
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = fail;
  errors.manager.emit_message = message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&jpeg);
    return false;
  }
  jpeg_create_decompress(&jpeg);
  jpeg.src = &src.manager;
  jpeg_read_header(&jpeg, TRUE);
  jpeg.scale_num = 1;
  jpeg.scale_denom = 8;
  jpeg.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&jpeg);
  JSAMPARRAY row =
      jpeg.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&jpeg), JPOOL_IMAGE,
                             jpeg.output_width * jpeg.output_components, 1);
  while (jpeg.output_scanline < jpeg.output_height)
    jpeg_read_scanlines(&jpeg, row, 1);
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = 1;
  int arg = 1;
  if (arg < argc && std::strncmp(argv[arg], "--jobs=", 7) == 0) {
    jobs = static_cast<unsigned>(std::atoi(argv[arg] + 7));
    arg++;
  }
  if (argc - arg != 1 || jobs < 1) {
    std::fprintf(stderr, "usage: annosift_decode_floor [--jobs=N] DIR\n");
    return 2;
  }
  const std::string dir = argv[arg];
  std::vector<std::string> paths;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) die(dir, std::strerror(errno));
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.ends_with(".jpg"))
      paths.push_back(dir + "/" + name);
  }
  closedir(d);
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::vector<unsigned char> bytes;
    for (size_t k = next++; k < paths.size(); k = next++) {
      read_whole(paths[k], &bytes);
      if (!decodes(bytes)) die(paths[k], "does not decode cleanly");
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  return 0;
}
