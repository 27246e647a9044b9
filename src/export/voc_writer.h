#pragma once

#include <string>

#include "base/status.h"
#include "export/export_entry.h"

namespace annosift {

// Appends to `*out` the VOC annotation of `entry`, as --export=voc writes
// it to Annotations/<stem>.xml:
//   <annotation>
//     <folder>JPEGImages</folder>
//     <filename>a.png</filename>
//     <size><width>W</width><height>H</height></size>
//     <object><name>cat</name>[<truncated>n</truncated>]
//       [<difficult>n</difficult>]
//       <bndbox><xmin>..</xmin><ymin>..</ymin><xmax>..</xmax><ymax>..</ymax>
//       </bndbox></object> ...
//   </annotation>
// one element a line, indented by tabs; the bounds in the sample's
// convention (VOC's own), each the shortest decimal that reads back as the
// same double; text escaped for XML (& < >). So the annotation read back
// by the VOC reader is the entry it was made from.
//
// Fails (kBadContent naming entry.annotation_path, "kept object <n>: ...")
// when a label or the image's file name holds a control character other
// than tab, which XML 1.0 cannot hold (`*out` is then unspecified).
Status append_voc_annotation(const ExportEntry& entry, std::string* out);

}  // namespace annosift
