// annosift IN_ROOT OUT_ROOT: writes a cleaned copy of a Pascal VOC dataset.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/usage.h"
#include "fs/disk.h"
#include "output/temporary_registry.h"
#include "report/fd_line_sink.h"
#include "report/report.h"
#include "run/run.h"
#include "version.h"

namespace {

// Gives a closed standard descriptor a harmless stand-in, so that no file
// the run opens can take its number. On descriptor 1 the stand-in is
// read-only, so the first progress line fails as a closed stream should.
void ensure_open(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1) return;
  const int null_fd = open("/dev/null", flags);
  if (null_fd >= 0 && null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
}

bool print_stdout(const char* text) {
  return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
}

// The command: parses `argv`, then prints the help or the version, or runs
// the job. Returns the exit status.
int run_command(int argc, char** argv) {
  ensure_open(STDIN_FILENO, O_RDONLY);
  ensure_open(STDOUT_FILENO, O_RDONLY);
  ensure_open(STDERR_FILENO, O_WRONLY);
  signal(SIGPIPE, SIG_IGN);
  // A write beyond the file size limit (ulimit -f) then fails with EFBIG
  // and ends the run with its message instead of killing the process.
  signal(SIGXFSZ, SIG_IGN);

  annosift::CommandLine line;
  std::string usage_error;
  if (!annosift::parse_command_line(argc, argv, &line, &usage_error)) {
    std::fputs(usage_error.c_str(), stderr);
    return 2;
  }
  if (line.action == annosift::CommandLine::Action::kHelp) {
    return print_stdout(annosift::help_text().c_str()) ? 0 : 1;
  }
  if (line.action == annosift::CommandLine::Action::kVersion) {
    return print_stdout("annosift " ANNOSIFT_VERSION "\n") ? 0 : 1;
  }

  annosift::install_temporary_cleanup();
  // The first SIGINT, SIGTERM or SIGHUP stops the run before its next
  // entry, and the process ends by it once the run has ended its report.
  annosift::RunControl control;
  annosift::cancel_on_signals(&control.cancel, &control.signal);
  line.run.control = &control;
  annosift::Disk& disk = annosift::RealDisk();
  annosift::FdLineSink out_fd(disk, STDOUT_FILENO);
  annosift::FdLineSink errors_fd(disk, STDERR_FILENO);
  const bool stdout_terminal = isatty(STDOUT_FILENO) == 1;

  // The progress line, and every other write to standard error (and to
  // standard output when that is a terminal too) around it.
  std::unique_ptr<annosift::ProgressLine> progress;
  using Progress = annosift::CommandLine::Progress;
  if (line.progress == Progress::kAlways ||
      (line.progress == Progress::kAuto &&
       annosift::progress_by_default(isatty(STDERR_FILENO) == 1,
                                     stdout_terminal, line.quiet))) {
    progress =
        std::make_unique<annosift::ProgressLine>(disk, STDERR_FILENO, control);
  }
  std::unique_ptr<annosift::LineSink> guarded_out, guarded_errors;
  line.run.tell_layout = progress != nullptr;
  if (progress != nullptr) {
    guarded_errors =
        std::make_unique<annosift::ProgressLine::Guarded>(*progress, errors_fd);
    if (stdout_terminal) {
      guarded_out =
          std::make_unique<annosift::ProgressLine::Guarded>(*progress, out_fd);
    }
  }
  annosift::LineSink& sink = guarded_out ? *guarded_out : out_fd;
  annosift::LineSink& errors = guarded_errors ? *guarded_errors : errors_fd;

  annosift::Reporter reporter(sink, stdout_terminal, line.quiet, &errors);
  // Only the number of skipped entries matters here, not their errors,
  // which a run over a broken dataset would otherwise keep by the million.
  annosift::RunCounters counts;
  if (progress != nullptr) progress->start();
  annosift::Status s = annosift::run_job(
      disk, line.in_root, line.out_root, &reporter,
      annosift::workers_for_jobs(line.jobs), line.run, &counts);
  if (s.ok()) s = reporter.Flush();
  if (!s.ok()) reporter.Flush();  // lines already produced go out first
  if (progress != nullptr) progress->stop();
  // Ended as the signal would have ended it, its cancellation told only in
  // the report and the page.
  if (const int sig = control.signal.load(); sig != 0) {
    if (s.code() != annosift::Status::Code::kCancelled && !s.ok()) {
      errors.write_lines(annosift::format_error_line(s));
    }
    annosift::end_by_signal(sig);
  }
  if (!s.ok()) {
    // Whole, also to a full non-blocking pipe; nothing more can be said
    // when standard error is gone.
    errors.write_lines(annosift::format_error_line(s));
    return 1;
  }
  if (line.run.dry_run) {
    errors.write_lines(annosift::format_dry_run_line(line.run.report_path,
                                                     line.run.html_path));
  }
  if (counts.unusable > 0 || counts.images_unusable > 0) return 3;
  if (!line.strict ||
      !annosift::found_anything_to_clean(counts, line.run.fix_size)) {
    return 0;
  }
  errors.write_lines(annosift::format_strict_line(counts, line.run.fix_size));
  return 4;
}

}  // namespace

// Memory running out where no step of the run guards against it (parsing
// the command line, setting the run up) ends the command with one line, as
// any failure does, rather than with an abort.
int main(int argc, char** argv) {
  try {
    return run_command(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("annosift: out of memory\n", stderr);
    return 1;
  }
}
