/*
 * Turns the record of a run into one self-contained HTML page, with its style inline and its
 * charts and box drawings as inline SVG; only the images themselves are linked. render_page()
 * builds a single string and passes a pointer to it through the append_ functions in page order,
 * so each must close the tags it opens. The RunPicture is only read, and counts, galleries and
 * groups are taken from it as they stand. Helpers differ in what they return: object_summary()
 * gives plain text that the caller must escape, while label_html() and group_summary() give
 * finished markup that must not be escaped again. Image paths go through image_href() first and
 * escape_html() second.
 */
#include "picture/html_page.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "picture/numbers.h"

namespace annosift {
namespace {

using State = PictureObject::State;

// The first three colours are repeated by hand in kStyle, for the classes kept, removed and
// changed. The drawings use these constants and the lists use the style, so a colour changed in
// one place only would make a box and its list line disagree.
constexpr const char* kKeptColour = "#0969da";
constexpr const char* kRemovedColour = "#cf222e";
constexpr const char* kChangedColour = "#8250df";
constexpr const char* kNoticeColour = "#9a6700";
// An entry is scaled by 240 over the longer side of its frame: a frame of 1920 by 1080 gets the
// scale 0.125 and is drawn 240 by 135.
constexpr double kThumbnail = 240;  // the longer side of a drawn entry, px

// The selectors must match the class names and ids written by the functions below; kept, removed
// and changed come from state_name().
constexpr const char* kStyle = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #1f2328; }
h1 { font-size: 1.6em; } h2 { font-size: 1.25em; margin-top: 1.6em; }
table { border-collapse: collapse; }
th, td { padding: 2px 10px; border-bottom: 1px solid #d0d7de; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
th { text-align: left; } tfoot th, tfoot td { font-weight: bold; }
.error { color: #cf222e; font-weight: bold; }
.charts { display: flex; flex-wrap: wrap; gap: 16px; }
figure { margin: 0; }
.entries { display: flex; flex-wrap: wrap; gap: 14px; }
.entry { width: 260px; font-size: 12px; overflow-wrap: anywhere; }
.entry svg { background: #eaeef2; display: block; }
.entry ul { margin: 4px 0; padding-left: 16px; }
.kept { color: #0969da; } .removed { color: #cf222e; }
.changed { color: #8250df; }
#run th { font-weight: normal; color: #57606a; }
#run td { font-family: monospace; overflow-wrap: anywhere; }
.groups { display: flex; flex-direction: column; gap: 18px; }
.group .entries { gap: 8px; }
.group .entry { width: 210px; }
.leak { color: #cf222e; font-weight: bold; }
)";

// Used for SVG coordinates and for box corners in the lists. Six significant digits are kept, so
// 1234.5678 becomes "1234.57", and from a million up the text takes an exponent, which SVG
// attributes accept as a number.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// A bin's edge: to three significant digits, but whole from 1000 up.
std::string short_number(double value) {
  // An edge of 2.828 gives "2.83" and one of 1448.15 gives "1448"; "%.3g" alone would write the
  // latter as "1.45e+03".
  char text[32];
  std::snprintf(text, sizeof text, value >= 1000 ? "%.0f" : "%.3g", value);
  return text;
}

std::string count(uint64_t n) { return with_thousands(n); }

// The result is both a word for the reader and a CSS class in the drawings and lists, so renaming
// a state here needs the same change in kStyle. The switch has no default, which lets a compiler
// warn when a new state is not handled; the empty string after it serves values outside the
// enumerators.
const char* state_name(State state) {
  switch (state) {
    case State::kept:
      return "kept";
    case State::removed:
      return "removed";
    case State::changed:
      return "changed";
  }
  return "";
}

const char* state_colour(State state) {
  switch (state) {
    case State::kept:
      return kKeptColour;
    case State::removed:
      return kRemovedColour;
    case State::changed:
      return kChangedColour;
  }
  return "";
}

// Returns markup: the placeholder for an empty label carries a tag, while a real label is escaped
// here.
std::string label_html(std::string_view label) {
  return label.empty() ? "<em>(no label)</em>" : escape_html(label);
}

// The overlap of a duplicate, to three decimals: "0.912".
std::string overlap_text(double overlap) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", overlap);
  return text;
}

// "#2 dog: removed, invalid", "#3 dog: removed, duplicate of #1 (overlap
// 0.912)" or "#1 dog: kept"; without the number where none is known.
std::string object_summary(const PictureObject& object) {
  // The result is plain text, and both callers escape it. A position or duplicate_of of 0 means
  // that there is no number to show, so the part that names it is left out.
  std::string text;
  if (object.position > 0) text = "#" + std::to_string(object.position) + " ";
  text += object.label.empty() ? "(no label)" : object.label;
  text += std::string(": ") + state_name(object.state);
  if (object.state == State::removed) {
    text += ", ";
    text += removal_reason_name(object.reason);
    if (object.duplicate_of > 0) {
      text += " of #" + std::to_string(object.duplicate_of) + " (overlap " +
              overlap_text(object.overlap) + ")";
    }
  } else if (object.state == State::changed) {
    text += ", ";
    text += change_name(object.change);
  }
  return text;
}

// `word` as a shell would take it back: as it is when it holds only
// letters, digits and "%+,-./:=@_", else in single quotes.
std::string shell_word(std::string_view word) {
  // An empty word is not plain: without quotes it would vanish from the joined command line,
  // whereas '' keeps it as an argument.
  const bool plain =
      !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        // The cast matters, because isalnum() is undefined for negative values, which bytes from
        // 0x80 up are where char is signed.
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
      });
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
      // added and the quoting starts again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Where and how the run ran, and a word on the images' links.
void append_context(const RunContext& context, std::string* out) {
  *out += "<table id=\"run\">\n";
  // Only the value is escaped; the name goes in as markup, so it has to stay a literal without
  // special characters.
  const auto row = [out](const char* name, const std::string& value) {
    *out += std::string("<tr><th>") + name + "</th><td>" + escape_html(value) +
            "</td></tr>\n";
  };
  row("input", context.input);
  row("output", context.output);
  std::string options;
  // Words are quoted one by one before they are joined with spaces, so that a word with a space in
  // it can still be told from two words.
  for (const std::string& word : context.options) {
    if (!options.empty()) options += ' ';
    options += shell_word(word);
  }
  row("options", options.empty() ? "(none)" : options);
  row("started", context.started);
  row("annosift", context.version);
  *out +=
      "</table>\n<p id=\"links\">Images are linked relative to this page: "
      "where one cannot be loaded (the page was moved or copied elsewhere, "
      "or the image is gone), it says <em>image not found</em>.</p>\n";
}

void append_outcomes(const RunPicture& picture, std::string* out) {
  *out += "<h2>Entries</h2>\n<table id=\"outcomes\">\n";
  *out += "<tr><th>entries</th><td class=\"n\">" + count(picture.entries()) +
          "</td></tr>\n";
  const auto row = [out](const char* name, uint64_t n) {
    *out += std::string("<tr><th>") + name + "</th><td class=\"n\">" +
            count(n) + "</td></tr>\n";
  };
  // These three rows are written even at zero, so that a reader sees that nothing was missing or
  // emptied, unlike the rows of the next loop.
  for (EntryOutcome outcome :
       {EntryOutcome::copied, EntryOutcome::image_missing,
        EntryOutcome::all_labels_removed}) {
    row(names_of(outcome).shown, picture.outcome_count(outcome));
  }
  // Only a run with --keep-empty keeps any, only YOLO's inputs have the
  // others.
  for (EntryOutcome outcome :
       {EntryOutcome::kept_empty, EntryOutcome::background,
        EntryOutcome::orphan_label}) {
    if (picture.outcome_count(outcome) == 0) continue;
    row(names_of(outcome).shown, picture.outcome_count(outcome));
  }
  // This row takes skipped_count(), the same total that append_skipped() works from, so the table
  // and the section at the end of the page agree.
  row(names_of(EntryOutcome::annotation_unusable).shown,
      picture.skipped_count());
  if (const uint64_t n = picture.outcome_count(EntryOutcome::duplicate_image)) {
    row(names_of(EntryOutcome::duplicate_image).shown, n);
  }
  *out += "</table>\n";
}

// A label has an entry only for reasons that occurred for it, so a missing one counts as zero.
uint64_t removed_for(const LabelCounts& counts, RemovalReason reason) {
  const auto it = counts.removed.find(reason);
  return it == counts.removed.end() ? 0 : it->second;
}

// Writes one cell for each reason in picture.removed(), not for each reason of the label. The
// header in append_labels() walks the same map, which is what keeps the columns lined up; the two
// loops must change together.
void append_count_cells(const RunPicture& picture, const LabelCounts& counts,
                        std::string* out) {
  *out += "<td class=\"n\">" + count(counts.read) + "</td><td class=\"n\">" +
          count(counts.kept) + "</td>";
  for (const auto& [reason, gallery] : picture.removed()) {
    *out += "<td class=\"n\">" + count(removed_for(counts, reason)) + "</td>";
  }
  *out += "<td class=\"n\">" + count(counts.changed) + "</td>";
}

void append_labels(const RunPicture& picture, std::string* out) {
  *out +=
      "<h2>Objects per label</h2>\n<table id=\"labels\">\n<thead><tr>"
      "<th>label</th><th class=\"n\">read</th><th class=\"n\">kept</th>";
  for (const auto& [reason, gallery] : picture.removed()) {
    *out += std::string("<th class=\"n\">removed: ") +
            std::string(removal_reason_name(reason)) + "</th>";
  }
  *out += "<th class=\"n\">changed</th></tr></thead>\n<tbody>\n";
  // The totals are summed from the rows as they are written and then go through
  // append_count_cells() too, so the footer has the same columns as the body.
  LabelCounts total;
  for (const auto& [label, counts] : picture.labels()) {
    *out += "<tr><th>" + label_html(label) + "</th>";
    append_count_cells(picture, counts, out);
    *out += "</tr>\n";
    total.read += counts.read;
    total.kept += counts.kept;
    total.changed += counts.changed;
    for (const auto& [reason, n] : counts.removed) total.removed[reason] += n;
  }
  *out += "</tbody>\n<tfoot><tr><th>total</th>";
  append_count_cells(picture, total, out);
  *out += "</tr></tfoot>\n</table>\n";
}

// One chart: how its bins are named.
struct Chart {
  // Written into the SVG without escaping, so a title must not contain markup characters.
  const char* title;
  // Only a reference: the histogram must outlive the chart, which append_charts() builds just for
  // the length of one call.
  const Histogram& histogram;
  bool whole_numbers;  // bins of counts, named by their number
  bool fractions;      // edges below 1 as "1/n"
};

// With fractions, an edge of 0.5 reads "1/2" and one of 0.7071 reads "1/1.41", while 1 and more
// stay plain numbers. The division relies on edges above zero, as on a log scale.
std::string edge_text(double edge, const Chart& chart) {
  if (chart.fractions && edge < 1) return "1/" + short_number(1 / edge);
  return short_number(edge);
}

// What bin `i` holds, e.g. "2 to 2.83", "under 1", "20 or more".
std::string bin_text(size_t i, const Chart& chart) {
  // There is one bin more than there are edges, so i runs from 0 to edges.size(). The two outer
  // bins have an edge on one side only and must be handled before the last line, which reads both
  // edges[i - 1] and edges[i].
  const auto& edges = chart.histogram.edges();
  // With edges 1, 2, ..., 20, bin 3 holds just the number 3 and is named "3"; bin 20 is excluded
  // here and falls through to "20 or more".
  if (chart.whole_numbers && i < edges.size()) return number(i);
  if (i == 0) return "under " + edge_text(edges[0], chart);
  if (i == edges.size()) return edge_text(edges.back(), chart) + " or more";
  return edge_text(edges[i - 1], chart) + " to " + edge_text(edges[i], chart);
}

constexpr size_t kMostTicks = 8;  // edges named under a log scale

// The text is inserted as it is; the callers pass only numbers, fractions such as "1/2" and a
// trailing plus sign.
void append_tick(double x, double y, const std::string& text,
                 std::string* out) {
  *out += "<text x=\"" + number(x) + "\" y=\"" + number(y) +
          "\" text-anchor=\"middle\">" + text + "</text>\n";
}

// Kept objects as bars up from the middle line, removed ones as bars down
// from it, each half scaled to its own largest bin.
void append_chart(const Chart& chart, std::string* out) {
  // The width and the bottom of the chart also appear as the literal 560 and 270 in the viewBox
  // below, so they must be changed together. The middle line lies at 120, the halves reach from 30
  // to 210.
  constexpr double kWidth = 560, kLeft = 70, kRight = 550, kHalf = 90;
  constexpr double kMiddle = 30 + kHalf;
  const Histogram& histogram = chart.histogram;
  const size_t bins = histogram.bins();
  // The 480 units between left and right are shared equally: 24 bins get 20 each, of which the bar
  // fills 18, leaving one unit free on either side.
  const double bar = (kRight - kLeft) / bins;
  // Indexed by Histogram::Series, whose values are 0 for kept and 1 for removed.
  uint64_t most[2] = {0, 0};
  for (size_t i = 0; i < bins; ++i) {
    for (auto series : {Histogram::kept, Histogram::removed}) {
      most[series] = std::max(most[series], histogram.count(i, series));
    }
  }
  *out += std::string("<figure><svg width=\"") + number(kWidth) +
          "\" height=\"270\" viewBox=\"0 0 560 270\" font-size=\"11\" "
          "role=\"img\"><title>" +
          chart.title + "</title>\n<text x=\"" + number(kLeft) +
          "\" y=\"16\" font-size=\"13\" font-weight=\"bold\">" + chart.title +
          "</text>\n";
  for (auto series : {Histogram::kept, Histogram::removed}) {
    const bool kept = series == Histogram::kept;
    *out += std::string("<text x=\"") + number(kLeft - 6) + "\" y=\"" +
            number(kept ? kMiddle - kHalf + 10 : kMiddle + kHalf) +
            "\" text-anchor=\"end\" fill=\"" +
            (kept ? kKeptColour : kRemovedColour) + "\">" +
            count(most[series]) + "</text><text x=\"" + number(kLeft - 6) +
            "\" y=\"" + number(kept ? kMiddle - 4 : kMiddle + 12) +
            "\" text-anchor=\"end\">" + (kept ? "kept" : "removed") +
            "</text>\n";
    // The caption and its "0" are already written at this point; a series without counts just has
    // no bars.
    if (most[series] == 0) continue;
    for (size_t i = 0; i < bins; ++i) {
      const uint64_t n = histogram.count(i, series);
      if (n == 0) continue;
      // kHalf is a double, so the division keeps its fraction. With a largest bin of 100, a bin of
      // 25 is 22.5 high; as a kept bar it starts at y 97.5 and ends on the middle line at 120,
      // since SVG counts y downwards.
      const double height = kHalf * n / most[series];
      *out += std::string("<rect x=\"") + number(kLeft + i * bar + 1) +
              "\" y=\"" + number(kept ? kMiddle - height : kMiddle) +
              "\" width=\"" + number(bar - 2) + "\" height=\"" +
              number(height) + "\" fill=\"" +
              (kept ? kKeptColour : kRemovedColour) + "\"><title>" +
              bin_text(i, chart) + ": " + count(n) +
              (kept ? " kept" : " removed") + "</title></rect>\n";
    }
  }
  *out += "<line x1=\"" + number(kLeft) + "\" x2=\"" + number(kRight) +
          "\" y1=\"" + number(kMiddle) + "\" y2=\"" + number(kMiddle) +
          "\" stroke=\"#57606a\"/>\n";
  // Bins of counts are named under their bar, every other one; log scales
  // at their edges that are whole powers of two, as many as fit.
  const auto& edges = histogram.edges();
  const double axis = kMiddle + kHalf + 22;
  if (chart.whole_numbers) {
    // The bound is inclusive because the last bin, which holds the last edge and more, has the
    // index edges.size(). It is named with a plus sign, and the 0.5 centres the name under its
    // bar.
    for (size_t i = 0; i <= edges.size(); i += 2) {
      append_tick(kLeft + (i + 0.5) * bar, axis,
                  i == edges.size() ? number(i) + "+" : number(i), out);
    }
  } else {
    std::vector<size_t> powers;
    for (size_t i = 0; i < edges.size(); ++i) {
      // An edge is a whole power of two when its logarithm is a whole number: 4 gives 2 and is
      // taken, 2.83 gives about 1.5 and is not.
      if (std::log2(edges[i]) == std::round(std::log2(edges[i]))) {
        powers.push_back(i);
      }
    }
    // Rounded up, so that no more than kMostTicks names are drawn: 17 powers give a step of 3 and
    // 6 names, 8 powers give a step of 1. Without powers the step is 0, but then the loop below
    // does not run.
    const size_t every = (powers.size() + kMostTicks - 1) / kMostTicks;
    for (size_t i = 0; i < powers.size(); i += every) {
      // Edge i is the upper end of bin i, hence the right side of its bar, which is one bar
      // further than the bar's start.
      append_tick(kLeft + (powers[i] + 1) * bar, axis,
                  edge_text(edges[powers[i]], chart), out);
    }
  }
  *out += "</svg></figure>\n";
}

void append_charts(const RunPicture& picture, std::string* out) {
  *out += "<h2>Distributions</h2>\n<div class=\"charts\">\n";
  append_chart({"Box width, px", picture.widths(), false, false}, out);
  append_chart({"Box height, px", picture.heights(), false, false}, out);
  append_chart({"Aspect ratio, width / height", picture.aspects(), false, true},
               out);
  append_chart({"Objects per entry", picture.objects_per_entry(), true, false},
               out);
  *out += "</div>\n";
}

// An infinite or NaN corner would spoil the frame's limits and write words such as "inf" into the
// SVG. Objects that fail this test are left out of the drawing but still appear in the list under
// it.
bool finite_box(const PictureObject& object) {
  return object.box && std::isfinite(object.box->xmin) &&
         std::isfinite(object.box->ymin) && std::isfinite(object.box->xmax) &&
         std::isfinite(object.box->ymax);
}

// The area drawn for an entry: its image and every box, wherever they lie.
struct Frame {
  // Starting from zero keeps the origin, where the image's top left corner is drawn, inside each
  // frame.
  double left = 0, top = 0, right = 0, bottom = 0;
};

Frame frame_of(const PictureEntry& entry) {
  Frame frame;
  if (entry.size && std::isfinite(entry.size->width) &&
      std::isfinite(entry.size->height)) {
    frame.right = std::max(0.0, entry.size->width);
    frame.bottom = std::max(0.0, entry.size->height);
  }
  for (const PictureObject& object : entry.objects) {
    if (!finite_box(object)) continue;
    const auto& box = *object.box;
    // Both corners are compared on each side, since a box may have xmin above xmax. An image 640
    // by 480 with a box from x -20 to 700 gives a frame from -20 to 700, 720 wide.
    frame.left = std::min({frame.left, box.xmin, box.xmax});
    frame.top = std::min({frame.top, box.ymin, box.ymax});
    frame.right = std::max({frame.right, box.xmin, box.xmax});
    frame.bottom = std::max({frame.bottom, box.ymin, box.ymax});
  }
  // An entry with neither a size nor a drawable box would have an empty frame, and
  // append_drawing() would divide by zero for its scale; this gives it one unit each way.
  frame.right = std::max(frame.right, frame.left + 1);
  frame.bottom = std::max(frame.bottom, frame.top + 1);
  return frame;
}

// "image not found" in the middle of the image's area, under the image:
// it shows only where the image is not drawn over it.
void append_notice(double x, double y, double font_size, std::string* out) {
  *out += "<text class=\"notice\" x=\"" + number(x) + "\" y=\"" + number(y) +
          "\" font-size=\"" + number(font_size) +
          "\" text-anchor=\"middle\" fill=\"" + kNoticeColour +
          "\" stroke=\"none\" font-weight=\"bold\">image not found</text>";
}

// The image under its boxes, each box a closed path: unlike a rectangle,
// a path of no width or height still shows as a line or a dot.
void append_drawing(const PictureEntry& entry, std::string* out) {
  // The viewBox is the frame in the image's own pixels, so boxes are written with their
  // coordinates unchanged and the browser does the scaling. The scale is needed only for the outer
  // size, at least 8 pixels a side so that a very flat frame stays visible, and for the text: a
  // font of 11 / scale shows at about 11 pixels.
  const Frame frame = frame_of(entry);
  const double width = frame.right - frame.left;
  const double height = frame.bottom - frame.top;
  const double scale = kThumbnail / std::max(width, height);
  *out += "<svg width=\"" + number(std::max(8.0, width * scale)) +
          "\" height=\"" + number(std::max(8.0, height * scale)) +
          "\" viewBox=\"" + number(frame.left) + " " + number(frame.top) + " " +
          number(width) + " " + number(height) +
          "\" preserveAspectRatio=\"none\" font-size=\"" + number(11 / scale) +
          "\" stroke-width=\"2\" fill=\"none\">";
  // Without a known positive size there is no area to put the image in, so only the boxes are
  // drawn.
  if (!entry.image.empty() && entry.size && entry.size->width > 0 &&
      entry.size->height > 0) {
    // SVG paints in document order: the notice comes first so that a loaded image covers it, and
    // the boxes follow so that they lie on top. It is centred on the image, not on the frame,
    // which boxes outside the image can make larger.
    append_notice(entry.size->width / 2, entry.size->height / 2, 13 / scale,
                  out);
    *out += "<image href=\"" + escape_html(image_href(entry.image)) +
            "\" width=\"" + number(entry.size->width) + "\" height=\"" +
            number(entry.size->height) + "\" preserveAspectRatio=\"none\"/>";
  }
  // The path follows the corners in the order given, so an inverted box needs no special case. The
  // label, however, takes the smaller coordinates to sit at the upper left corner on the page.
  for (const PictureObject& object : entry.objects) {
    if (!finite_box(object)) continue;
    const auto& box = *object.box;
    const std::string colour = state_colour(object.state);
    *out += "<path class=\"" + std::string(state_name(object.state)) +
            "\" d=\"M" + number(box.xmin) + " " + number(box.ymin) + "H" +
            number(box.xmax) + "V" + number(box.ymax) + "H" + number(box.xmin) +
            "Z\" stroke=\"" + colour +
            "\" stroke-linecap=\"square\" vector-effect=\"non-scaling-stroke\">"
            "<title>" +
            escape_html(object_summary(object)) + "</title></path><text x=\"" +
            number(std::min(box.xmin, box.xmax)) + "\" y=\"" +
            number(std::min(box.ymin, box.ymax)) +
            "\" dx=\"0.2em\" dy=\"1em\" fill=\"" + colour + "\">" +
            escape_html(object.label) + "</text>";
  }
  *out += "</svg>";
}

void append_box_list(const PictureEntry& entry, std::string* out) {
  *out += "<ul>";
  // Goes through all objects, including those that the drawing skips, and prints the corners as
  // they are stored, unsorted.
  for (const PictureObject& object : entry.objects) {
    *out += std::string("<li class=\"") + state_name(object.state) + "\">" +
            escape_html(object_summary(object));
    if (object.box) {
      const auto& box = *object.box;
      *out += " (" + number(box.xmin) + ", " + number(box.ymin) + ", " +
              number(box.xmax) + ", " + number(box.ymax) + ")";
    }
    *out += "</li>";
  }
  *out += "</ul>";
}

// The entry's image, linked, or "(no image)", and its outcome.
void append_caption_head(const PictureEntry& entry, std::string* out) {
  if (entry.image.empty()) {
    *out += "<em>(no image)</em>";
  } else {
    *out += "<a href=\"" + escape_html(image_href(entry.image)) + "\">" +
            escape_html(entry.image) + "</a>";
  }
  *out += std::string(" (") + names_of(entry.outcome).shown + ")";
}

// `id` the section's HTML id; `kept` for the sample of entries kept as
// they were, else the first entries of a reason or kind of change.
void append_gallery(std::string_view id, std::string_view heading,
                    const Gallery& gallery, bool kept, std::string* out) {
  // The id and heading are inserted unescaped; append_galleries() makes them from literals and the
  // names of reasons and changes.
  const bool one = gallery.entries == 1;
  *out += "<section class=\"gallery\" id=\"" + std::string(id) + "\"><h2>" +
          std::string(heading) + "</h2>\n<p>" + count(gallery.entries) +
          (one ? " entry" : " entries");
  if (kept) *out += one ? " kept as it was" : " kept as they were";
  // A gallery counts all its entries but may hold only some. With 120 entries and 20 held, the
  // line reads "120 entries, the first 20 shown", or for the kept sample "120 entries kept as they
  // were, 20 shown, spread over the run".
  if (gallery.shown.size() < gallery.entries) {
    *out += kept ? ", " + count(gallery.shown.size()) +
                       " shown, spread over the run"
                 : ", the first " + count(gallery.shown.size()) + " shown";
  }
  *out += "</p>\n<div class=\"entries\">\n";
  for (const auto& entry : gallery.shown) {
    *out += "<figure class=\"entry\">";
    append_drawing(*entry, out);
    *out += "<figcaption>";
    append_caption_head(*entry, out);
    append_box_list(*entry, out);
    *out += "</figcaption></figure>\n";
  }
  *out += "</div></section>\n";
}

void append_galleries(const RunPicture& picture, std::string* out) {
  // The prefixes keep the section ids apart should a reason and a kind of change share a name.
  for (const auto& [reason, gallery] : picture.removed()) {
    const std::string name(removal_reason_name(reason));
    append_gallery("removed-" + name, "Removed: " + name, gallery, false, out);
  }
  for (const auto& [kind, gallery] : picture.changed()) {
    const std::string name(change_name(kind));
    append_gallery("changed-" + name, "Changed: " + name, gallery, false, out);
  }
  if (picture.kept().entries > 0) {
    append_gallery("kept", "Kept: a sample", picture.kept(), true, out);
  }
}

// One image of a group, fitted into a box of its own, over the notice;
// with `labels`, the labels of its annotation too.
void append_copy(const PictureGroup::Image& image, bool labels,
                 std::string* out) {
  // No image size is used here, unlike in append_drawing(): "meet" lets the browser fit the whole
  // image into the box with its proportions kept, so one of 400 by 400 shows as 150 by 150 in the
  // middle.
  constexpr double kWidth = 200, kHeight = 150;
  *out += "<figure class=\"entry copy\"><svg width=\"" + number(kWidth) +
          "\" height=\"" + number(kHeight) + "\">";
  append_notice(kWidth / 2, kHeight / 2, 13, out);
  *out += "<image href=\"" + escape_html(image_href(image.image)) +
          "\" width=\"" + number(kWidth) + "\" height=\"" + number(kHeight) +
          "\" preserveAspectRatio=\"xMidYMid meet\"/></svg><figcaption><a "
          "href=\"" +
          escape_html(image_href(image.image)) + "\">" +
          escape_html(image.name) + "</a>";
  // An empty string means that the annotation has no objects, which is worth saying when copies
  // disagree.
  if (labels) {
    *out +=
        "<br>" + (image.labels.empty() ? std::string("<em>(no objects)</em>")
                                       : escape_html(image.labels));
  }
  if (!image.splits.empty()) {
    *out += "<br>in " + escape_html(image.splits);
  }
  if (image.leaking) *out += " <span class=\"leak\">leak</span>";
  *out += "</figcaption></figure>\n";
}

// "exact copies, distance 0, labels differ" and the like.
std::string group_summary(const PictureGroup& group) {
  // Returns markup with spans, which append_groups() inserts as it is. It is made of fixed words
  // and numbers only; text taken from the run would have to be escaped before it is added here.
  std::string text = group.exact ? "exact copies" : "near copies";
  text += ", " + std::to_string(group.images.size()) + " images, distance " +
          std::to_string(group.distance);
  if (group.labels_differ)
    text += ", <span class=\"leak\">labels differ</span>";
  if (group.boxes_differ) text += ", <span class=\"leak\">boxes differ</span>";
  // One flagged image is enough to mark the group; append_copy() then marks the individual images.
  const bool leaks = std::any_of(
      group.images.begin(), group.images.end(),
      [](const PictureGroup::Image& image) { return image.leaking; });
  if (leaks) text += ", <span class=\"leak\">leaks across splits</span>";
  return text;
}

void append_groups(const RunPicture& picture, std::string* out) {
  if (picture.group_count() == 0) return;
  *out += "<section id=\"duplicate-images\"><h2>Duplicate images</h2>\n<p>" +
          count(picture.group_count()) +
          (picture.group_count() == 1 ? " group" : " groups");
  // group_count() is the number of groups found and groups() the ones held for display, which can
  // be fewer.
  if (picture.groups().size() < picture.group_count()) {
    *out += ", the first " + count(picture.groups().size()) + " shown";
  }
  *out += "</p>\n<div class=\"groups\">\n";
  for (const PictureGroup& group : picture.groups()) {
    *out += "<div class=\"group\"><p>" + group_summary(group) +
            "</p><div class=\"entries\">\n";
    // What the copies' annotations hold, where they disagree.
    const bool labels = group.labels_differ || group.boxes_differ;
    for (const PictureGroup::Image& image : group.images) {
      append_copy(image, labels, out);
    }
    *out += "</div></div>\n";
  }
  *out += "</div></section>\n";
}

// Every string of the section is treated as plain text and escaped, so a section cannot bring its
// own markup. Rows are written as they come, with no check that they have as many cells as the
// header.
void append_section(const PageSection& section, std::string* out) {
  *out += "<section id=\"" + escape_html(section.id) + "\"><h2>" +
          escape_html(section.heading) + "</h2>\n";
  if (!section.text.empty())
    *out += "<p>" + escape_html(section.text) + "</p>\n";
  *out += "<table><thead><tr>";
  for (const std::string& cell : section.header) {
    *out += "<th>" + escape_html(cell) + "</th>";
  }
  *out += "</tr></thead><tbody>\n";
  for (const auto& row : section.rows) {
    *out += "<tr>";
    for (const std::string& cell : row)
      *out += "<td>" + escape_html(cell) + "</td>";
    *out += "</tr>\n";
  }
  *out += "</tbody></table></section>\n";
}

void append_skipped(const RunPicture& picture, std::string* out) {
  const uint64_t skipped = picture.skipped_count();
  if (skipped == 0) return;
  *out +=
      "<section id=\"skipped\"><h2>Skipped entries</h2>\n<table>\n"
      "<thead><tr><th>image</th><th>why</th></tr></thead><tbody>\n";
  for (const SkippedEntry& entry : picture.skipped()) {
    *out += "<tr><td>" + escape_html(entry.image) + "</td><td>" +
            escape_html(entry.error) + "</td></tr>\n";
  }
  *out += "</tbody></table>\n";
  // Both numbers are unsigned, so the comparison also guards the subtraction from wrapping round.
  // With 200 skipped and 50 listed, it says "and 150 more".
  if (picture.skipped().size() < skipped) {
    *out +=
        "<p>and " + count(skipped - picture.skipped().size()) + " more</p>\n";
  }
  *out += "</section>\n";
}

}  // namespace

// Both kinds of quote are replaced too, so the result fits into quoted attributes as well as
// between tags. Other bytes pass unchanged, which keeps UTF-8 intact. Apply it just once: a second
// pass would turn "&lt;" into "&amp;lt;".
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Encodes a path byte by byte for use as a relative link: a space becomes "%20" and a two-byte
// UTF-8 letter becomes two escapes. Slashes stay, so directories still work, while "%", "?", "#"
// and ":" are encoded because a browser would otherwise read them as an escape, a query, a
// fragment or the end of a scheme.
std::string image_href(std::string_view image) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : image) {
    // Unsigned, so that the shift below gives an index from 0 to 15; a negative char would index
    // before the table.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) ||
        std::string_view("-._~/").find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The page is built wholly in memory and returned; writing it out is left to the caller.
std::string render_page(const RunPicture& picture) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<title>annosift run</title>\n<style>";
  out += kStyle;
  out += "</style></head><body>\n<h1>annosift run</h1>\n";
  append_context(picture.context(), &out);
  // A failed run gets its message above the tables, and the rest of the page still follows with
  // whatever was counted.
  if (!picture.error().empty()) {
    out += "<p class=\"error\" id=\"error\">The run failed: " +
           escape_html(picture.error()) + "</p>\n";
  }
  append_outcomes(picture, &out);
  append_labels(picture, &out);
  append_charts(picture, &out);
  append_galleries(picture, &out);
  append_groups(picture, &out);
  for (const PageSection& section : picture.sections()) {
    append_section(section, &out);
  }
  append_skipped(picture, &out);
  out += "</body></html>\n";
  return out;
}

}  // namespace annosift
