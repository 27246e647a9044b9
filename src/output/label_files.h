#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/status.h"
#include "base/thread_annotations.h"
#include "fs/disk.h"

namespace annosift {

// Writes many small files into one directory, <stem><ext> each (<stem>.txt
// unless told otherwise), on threads
// of its own beside the caller's work, or on the caller alone. The caller
// hands files over in batches (it takes no lock and wakes no thread per
// file), and each thread writes a batch at a time; a thread holds one
// descriptor at a time. Files are written in no set order.
//
// The failure told is the first one met: on threads, that of whichever
// file failed first; no batch is started after it. Memory running out on
// a thread fails the file it was writing ("out of memory").
class LabelFiles {
 public:
  // The files go into the directory open as `dir_fd`, named `dir_path` in
  // messages; with `sync`, each is flushed to disk before it is closed.
  // With `threads` 0 every file is written by the call that hands it over;
  // where the process may make fewer threads, fewer (or none) write them.
  LabelFiles(Disk& disk, int dir_fd, std::string dir_path, bool sync,
             unsigned threads, std::string ext = ".txt");
  // finish().
  ~LabelFiles();
  LabelFiles(const LabelFiles&) = delete;
  LabelFiles& operator=(const LabelFiles&) = delete;

  // Creates the file of `stem` (which must not exist), holding `text`.
  // With threads, fails only with an earlier file's failure.
  Status create(std::string_view stem, std::string_view text);
  // Makes the existing file of `stem` hold `text` instead (whatever it
  // held, shorter or longer). With threads, as create().
  Status fill(std::string_view stem, std::string_view text);

  // With threads: adds threads up to `threads` in all (as many as can be
  // made).
  void grow(unsigned threads);

  // Waits until every file handed over is written, and returns the first
  // failure met (ok when none).
  Status drain();

  // drain(), then ends the threads; nothing may be handed over after.
  Status finish();

 private:
  struct Job {
    std::string name;  // <stem><ext>
    bool fill = false;
    std::string text;
  };
  using Batch = std::vector<Job>;

  Status add(std::string_view stem, bool fill, std::string_view text);
  void add_threads(unsigned threads);
  // Hands the batch gathered so far to the threads.
  Status hand_over_batch();
  // Writes the file of `job`; `*path` is scratch for its path.
  Status write(const Job& job, std::string* path);
  void work();
  // Writes `batch` up to its first failure, which it returns, or up to
  // where another thread failed.
  Status write_batch(Batch& batch, std::string* path);
  // The failure that stopped the threads.
  Status first_failure() REQUIRES(mu_);

  Disk& disk_;
  const int dir_fd_;
  const std::string dir_path_;
  const std::string ext_;
  const bool sync_;
  std::vector<std::thread> threads_;
  Batch gathering_;   // the caller's, not yet handed over
  std::string path_;  // the caller's scratch, without threads
  Mutex mu_;
  CondVar work_{&mu_};  // a batch waits, or the threads are to end
  CondVar room_{&mu_};  // a batch was taken, or a thread went idle
  std::vector<Batch> queued_ GUARDED_BY(mu_);
  int busy_ GUARDED_BY(mu_) = 0;
  int waiting_ GUARDED_BY(mu_) = 0;  // callers waiting on room_
  bool closed_ GUARDED_BY(mu_) = false;
  // The first failure: failed_, or memory running out on a thread while
  // writing the file out_of_memory_name_ (told by the caller, which
  // handles running out).
  Status failed_ GUARDED_BY(mu_);
  bool out_of_memory_ GUARDED_BY(mu_) = false;
  std::string out_of_memory_name_ GUARDED_BY(mu_);
  // Set, under the lock, once either is; read between files without it.
  std::atomic<bool> stop_{false};
};

}  // namespace annosift
