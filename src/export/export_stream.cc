/*
 * Cuts the chunks of a spool into lines, carrying an unfinished end from one chunk to the next.
 */
#include "export/export_stream.h"

namespace annosift {

Status read_spool_lines(ExportSpool& spool, const std::string& spool_name,
                        const std::function<Status(std::string_view)>& line) {
  std::string partial;  // the start of a line cut by a chunk's end
  Status s = spool.read_back([&](std::string_view chunk) {
    size_t start = 0;
    for (size_t end; (end = chunk.find('\n', start)) != chunk.npos;
         start = end + 1) {
      std::string_view piece = chunk.substr(start, end - start);
      if (!partial.empty()) {
        partial.append(piece);
        piece = partial;
      }
      // The piece may be a view of partial, so it is handed on before partial is cleared.
      Status ls = line(piece);
      partial.clear();
      if (!ls.ok()) return ls;
    }
    partial.append(chunk.substr(start));
    return Status();
  });
  // An earlier failure is returned as it is, even with a cut line left over.
  if (s.ok() && !partial.empty()) {
    return Status::BadContent(spool_name, "ends inside a line");
  }
  return s;
}

}  // namespace annosift
