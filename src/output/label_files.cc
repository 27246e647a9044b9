/*
 * Writes files into one directory, either directly on the calling thread or, when threads could be
 * started, in batches on those threads. create() and fill() collect jobs in gathering_, which the
 * threads do not touch; full batches move to queued_ under mu_, and each thread takes one at a
 * time in work(). The first failure on a thread sets stop_, which makes the threads drop what is
 * left and the caller's next calls return that failure. drain() waits for the queued work, and
 * finish() then ends the threads.
 */
#include "output/label_files.h"

#include <fcntl.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include "fs/file_ops.h"
#include "fs/path.h"

namespace annosift {
namespace {

// Files handed to a thread at once: enough that taking the lock and waking
// a thread is nothing beside writing them.
constexpr size_t kBatchFiles = 128;
// Batches waiting per thread before the caller waits for room.
constexpr size_t kQueuedPerThread = 4;

}  // namespace

LabelFiles::LabelFiles(Disk& disk, int dir_fd, std::string dir_path, bool sync,
                       unsigned threads, std::string ext)
    : disk_(disk),
      dir_fd_(dir_fd),
      dir_path_(std::move(dir_path)),
      ext_(std::move(ext)),
      sync_(sync) {
  // Done in the body, when the members are initialised, because work() uses them as soon as a
  // thread runs.
  add_threads(threads);
  gathering_.reserve(threads_.empty() ? 0 : kBatchFiles);
}

LabelFiles::~LabelFiles() { finish(); }

Status LabelFiles::create(std::string_view stem, std::string_view text) {
  return add(stem, false, text);
}

Status LabelFiles::fill(std::string_view stem, std::string_view text) {
  return add(stem, true, text);
}

void LabelFiles::grow(unsigned threads) {
  // An object that has no threads stays that way and keeps writing on the caller's thread; a
  // number below the present one changes nothing.
  if (!threads_.empty()) add_threads(threads);
}

void LabelFiles::add_threads(unsigned threads) {
  while (threads_.size() < threads) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // If not even one thread starts, threads_ stays empty and add() writes each file itself.
      return;  // a limit on threads: fewer write the files
    }
  }
}

Status LabelFiles::add(std::string_view stem, bool fill,
                       std::string_view text) {
  Job job{std::string(stem), fill, std::string(text)};
  job.name.append(ext_);
  if (threads_.empty()) return write(job, &path_);
  // A cheap look without the lock for the usual case; the failure itself is read under mu_, where
  // it was stored before stop_ was set.
  if (stop_.load(std::memory_order_relaxed)) {
    MutexLock lock(&mu_);
    return first_failure();
  }
  gathering_.push_back(std::move(job));
  return gathering_.size() >= kBatchFiles ? hand_over_batch() : Status();
}

Status LabelFiles::hand_over_batch() {
  Batch batch;
  batch.reserve(kBatchFiles);
  batch.swap(gathering_);
  MutexLock lock(&mu_);
  ++waiting_;
  // With 4 threads, 16 batches or 2048 files may wait before the caller is held up. waiting_ lets
  // the threads skip signalling room_ when nobody waits on it.
  while (!stop_.load(std::memory_order_relaxed) &&
         queued_.size() >= kQueuedPerThread * threads_.size()) {
    room_.Wait();
  }
  --waiting_;
  if (stop_.load(std::memory_order_relaxed)) return first_failure();
  queued_.push_back(std::move(batch));
  work_.Signal();
  return Status();
}

Status LabelFiles::drain() {
  if (threads_.empty()) return Status();
  Status s;
  if (!gathering_.empty()) s = hand_over_batch();
  MutexLock lock(&mu_);
  ++waiting_;
  // An empty queue is not enough: a batch leaves queued_ before its files are written, and busy_
  // counts those.
  while (!stop_.load(std::memory_order_relaxed) &&
         (!queued_.empty() || busy_ > 0)) {
    room_.Wait();
  }
  --waiting_;
  return stop_.load(std::memory_order_relaxed) ? first_failure() : s;
}

// Called with mu_ held. Running out of memory is turned into a Status only here, since building
// the message needs memory itself.
Status LabelFiles::first_failure() {
  if (failed_.ok() && out_of_memory_) {
    failed_ = Status::IoError(path_join(dir_path_, out_of_memory_name_),
                              "out of memory", ENOMEM);
  }
  return failed_;
}

Status LabelFiles::finish() {
  const Status s = drain();
  {
    MutexLock lock(&mu_);
    // Threads leave only once the queue is empty, so batches still queued are taken first, and
    // dropped unwritten if stop_ is set. A second finish(), as from the destructor, finds no
    // threads and does nothing.
    closed_ = true;
    work_.SignalAll();
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  gathering_.clear();
  return s;
}

Status LabelFiles::write(const Job& job, std::string* path) {
  // The path is made anew only where it outgrows the last one's room.
  path->assign(dir_path_);
  if (!path->empty() && path->back() != '/') path->push_back('/');
  path->append(job.name);
  // create() refuses a name that already stands, while fill() needs one and does not follow a
  // symbolic link.
  const int fd = disk_.OpenAt(
      dir_fd_, job.name.c_str(),
      job.fill ? O_WRONLY | O_NOFOLLOW : O_CREAT | O_EXCL | O_WRONLY, 0666);
  if (fd < 0) return Status::IoError(*path, errno);
  Status s = write_fully(disk_, fd, *path, job.text);
  // What it held before may have been longer.
  if (s.ok() && job.fill &&
      disk_.Ftruncate(fd, static_cast<off_t>(job.text.size())) != 0) {
    s = Status::IoError(*path, errno);
  }
  if (s.ok() && sync_ && disk_.Fdatasync(fd) != 0) {
    s = Status::IoError(*path, errno);
  }
  // A failed close can mean lost writes.
  if (disk_.Close(fd) != 0 && s.ok()) s = Status::IoError(*path, errno);
  return s;
}

Status LabelFiles::write_batch(Batch& batch, std::string* path) {
  for (Job& job : batch) {
    if (stop_.load(std::memory_order_relaxed)) return Status();
    try {
      Status s = write(job, path);
      if (!s.ok()) return s;
    } catch (const std::bad_alloc&) {
      // Told by drain(), on the caller, where running out is handled.
      MutexLock lock(&mu_);
      if (!stop_.load(std::memory_order_relaxed)) {
        out_of_memory_ = true;
        // Swapped, not copied, because a copy could need memory just when there is none.
        out_of_memory_name_.swap(job.name);
        stop_.store(true, std::memory_order_relaxed);
      }
      return Status();
    }
  }
  return Status();
}

void LabelFiles::work() {
  std::string path;
  for (;;) {
    Batch batch;
    {
      MutexLock lock(&mu_);
      while (queued_.empty() && !closed_) work_.Wait();
      if (queued_.empty()) return;
      batch.swap(queued_.front());
      queued_.erase(queued_.begin());
      // Raised under the same lock that took the batch, so drain() cannot see it as neither queued
      // nor being written.
      ++busy_;
      if (waiting_ > 0) room_.SignalAll();
    }
    // A failure of the batch's is made before the lock is taken again.
    Status s = write_batch(batch, &path);
    MutexLock lock(&mu_);
    --busy_;
    // Only the first failure is kept; those of other threads after it are dropped.
    if (!s.ok() && !stop_.load(std::memory_order_relaxed)) {
      failed_ = std::move(s);
      stop_.store(true, std::memory_order_relaxed);
    }
    if (waiting_ > 0) room_.SignalAll();
  }
}

}  // namespace annosift
