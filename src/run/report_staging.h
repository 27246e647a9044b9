#pragma once

#include <memory>
#include <string>

#include "base/status.h"
#include "fs/disk.h"
#include "fs/input_guard.h"
#include "output/report_file.h"
#include "run/output_root.h"

namespace annosift {

// Stages a file that the run puts in place whole when it ends (the report,
// the run's page) at `path` into `*file`, flushed before it is placed with
// `sync`, and refuses it, on the directory it was staged in, in the input
// (refuse_report_in_input(), with `report_guard`) and in the output's
// Annotations and JPEGImages (`handles`, where opened). On failure `*file`
// is reset.
Status stage_report_file(Disk& disk, const std::string& path, bool sync,
                         const InputGuard& report_guard,
                         const std::string& out_dir,
                         const OutputHandles& handles,
                         std::unique_ptr<ReportFile>* file);

}  // namespace annosift
