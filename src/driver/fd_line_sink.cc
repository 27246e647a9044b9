/*
 * Passes report lines to a descriptor, which errors call "standard output".
 */
#include "driver/fd_line_sink.h"

#include "fs/file_ops.h"

namespace annosift {

Status FdLineSink::write_lines(std::string_view lines) {
  return write_fully(disk_, fd_, "standard output", lines);
}

}  // namespace annosift
