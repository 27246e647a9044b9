/*
 * Creates the file first, then judges the directory it landed in, with the first failure skipping
 * the remaining checks.
 */
#include "run/report_staging.h"

#include "run/refusals.h"

namespace annosift {

Status stage_report_file(Disk& disk, const std::string& path, bool sync,
                         const InputGuard& report_guard,
                         const std::string& out_dir,
                         const OutputHandles& handles,
                         std::unique_ptr<ReportFile>* file) {
  *file = std::make_unique<ReportFile>(disk);
  (*file)->set_sync(sync);
  Status s = (*file)->create(path);
  if (s.ok()) {
    s = refuse_report_in_input(disk, path, (*file)->directory(), report_guard,
                               out_dir);
  }
  if (s.ok()) {
    s = refuse_report_in_output_dirs(path, (*file)->directory(),
                                     {&handles.xml, &handles.jpg});
  }
  // run_job_in() takes a non-null pointer to mean there is a report or page to finish, so a
  // refused one must not remain.
  if (!s.ok()) file->reset();
  return s;
}

}  // namespace annosift
