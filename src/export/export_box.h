#pragma once

#include <cstdint>
#include <string>

#include "export/export_entry.h"

namespace annosift {

// The exports read a VOC box as the pixels it covers: VOC's bounds are
// 1-based pixel indices, both ends included, so pixel k spans [k - 1, k)
// in the continuous image plane whose origin is the top left corner of the
// first pixel. The box thus spans [xmin - 1, xmax] by [ymin - 1, ymax]:
//   x = xmin - 1,  y = ymin - 1,  width = xmax - xmin + 1,
//   height = ymax - ymin + 1.
// A box over the whole of a W by H image (1, 1, W, H) is [0, 0, W, H].
// Fractional bounds go through the same formulas. The box lies in the
// image when 1 <= xmin, 1 <= ymin, xmax <= W and ymax <= H; --clip moves
// the bounds onto those edges, and check_export_entry() refuses a box
// beyond them.
//
// Worked box, in an image of 100 by 50: xmin=11 ymin=21 xmax=30 ymax=25
// covers columns 11 to 30 and rows 21 to 25, that is x=10 y=20 width=20
// height=5: COCO bbox [10, 20, 20, 5], area 100; YOLO centre
// x = (10 + 20 / 2) / 100 = 0.2, y = (20 + 5 / 2) / 50 = 0.45, width
// 20 / 100 = 0.2, height 5 / 50 = 0.1: "0.200000 0.450000 0.200000
// 0.100000".
//
// The cleaning's whole-pixel extent (classify_box()) is xmax - xmin
// truncated, one less than this width for whole bounds: the smallest box it
// keeps, xmax = xmin + 1, is two pixels wide here.
struct PixelBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

PixelBox pixel_box(const ExportObject& object);

// Fails (kBadContent, naming entry.annotation_path) when `entry` has
// objects and a width or height of 0, which no box can be normalised to
// ("no usable size for the export: width W, height H"), or when a box of it
// reaches beyond the image ("kept object <n>: box xmin X ymin Y xmax X2
// ymax Y2 lies outside the image of W by H (...)", the bounds as
// append_shortest_decimal() writes them, NaN and infinities by name): so
// that every number the exports write is finite and within the image.
Status check_export_entry(const ExportEntry& entry);

// Appends `value` (finite) in the shortest decimal form that reads back as
// the same double, never in exponent form: 10, 0.5, 1000000, 0.0000001;
// -0 is written 0.
void append_shortest_decimal(double value, std::string* out);

// Appends `value` (finite) with six decimals, "0.450000"; a value that
// rounds to zero is written "0.000000", whatever its sign.
void append_six_decimals(double value, std::string* out);

// Appends a YOLO box line without its ending, "<class> <centre x> <centre
// y> <width> <height>", the four `values` (fractions of the image size)
// with six decimals each: the one writing of such a line, for the export
// and for a YOLO dataset's cleaned label files.
void append_yolo_box_line(uint64_t class_index, const double (&values)[4],
                          std::string* out);

// Appends a COCO bbox, "[x, y, width, height]", each value (finite) as
// append_shortest_decimal() writes it: the one writing of a bbox, for the
// export and for a COCO dataset's cleaned instances file.
void append_coco_bbox(double x, double y, double width, double height,
                      std::string* out);

}  // namespace annosift
