// annosift IN_ROOT OUT_ROOT: writes a cleaned copy of a Pascal VOC dataset.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/options.h"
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

}  // namespace

int main(int argc, char** argv) {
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
  annosift::Disk& disk = annosift::RealDisk();
  annosift::FdLineSink sink(disk, STDOUT_FILENO);
  annosift::FdLineSink errors(disk, STDERR_FILENO);
  annosift::Reporter reporter(sink, isatty(STDOUT_FILENO) == 1, line.quiet,
                              &errors);
  annosift::RunOutcome outcome;
  annosift::Status s = annosift::run_job(
      disk, line.in_root, line.out_root, &reporter,
      annosift::workers_for_jobs(line.jobs), line.run, nullptr, &outcome);
  if (s.ok()) s = reporter.Flush();
  if (s.ok() && !outcome.note.empty()) errors.write_lines(outcome.note);
  if (!s.ok()) {
    reporter.Flush();  // lines already produced go out before the error
    // Whole, also to a full non-blocking pipe; nothing more can be said
    // when standard error is gone.
    errors.write_lines(annosift::format_error_line(s));
    return 1;
  }
  return outcome.unusable.empty() ? 0 : 3;
}
