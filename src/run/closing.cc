#include "run/closing.h"

#include <string>

#include "picture/html_page.h"
#include "picture/stats_table.h"
#include "report/records.h"
#include "run/picture_follower.h"

namespace annosift {
namespace {

// The run's failure `s`, told with what became of the report that could
// not be ended with it (`lost`, why): so that no one looks for it.
Status with_report_lost(const Status& s, const ReportFile& report,
                        const Status& lost, bool withdrawn) {
  std::string what;
  if (report.is_stream()) {
    what = "report " + report.path() + " cut short: ";  // none to take back
  } else if (withdrawn) {
    what = "no report left, " + report.path() + " could not take the error: ";
  } else {
    what = "report " + report.path() + " left without the error: ";
  }
  return s.with_cause(s.cause() + " (" + what + lost.cause() + ")");
}

// After the run failed with `s`: the page shows the error, put in place
// again where it was placed, else placed if it can be (unless its own write
// was what failed).
void end_page(const Closing& c, const Status& s, bool placed, bool failed) {
  if (c.page == nullptr || failed) return;
  c.picture->set_error(error_text(s));
  const std::string page = render_page(*c.picture);
  if (placed) {
    bool withdrawn = false;
    c.page->replace_last_append(page, &withdrawn);
  } else if (c.page->usable() && c.page->append(page).ok()) {
    c.page->place();
  }
}

}  // namespace

Status end_run(const Closing& c, Status s, size_t failed_index,
               const RunCounters& counts, Reporter* reporter) {
  const bool staged = c.report != nullptr || c.page != nullptr || c.handed_over;
  if (s.ok() && staged) s = reporter->Flush();
  bool page_placed = false, page_failed = false;
  std::string last;
  if (s.ok() && c.page != nullptr) {
    s = c.page->append(render_page(*c.picture));
    if (s.ok()) s = c.page->place();
    page_placed = s.ok();
    page_failed = !s.ok();
  }
  if (s.ok() && c.report != nullptr) {
    append_summary_record(counts, &last);
    s = c.report->append(last);
    if (s.ok()) s = c.report->place();
    if (!s.ok()) {
      end_page(c, s, page_placed, page_failed);
      return s;
    }
  }
  if (s.ok()) {
    s = reporter->report_summary(counts);
    if (s.ok() && c.changes) {
      s = reporter->report_lines(format_changes_line(counts, c.sizes_fixed));
    }
    if (s.ok() && c.duplicates != nullptr) {
      s = reporter->report_lines(
          format_duplicates_line(c.duplicates->groups(), c.search));
    }
    if (s.ok() && !c.split_line.empty()) {
      s = reporter->report_lines(c.split_line);
    }
    if (s.ok() && c.stats) {
      s = reporter->report_lines(format_stats_table(*c.picture));
    }
    if (s.ok() && staged) s = reporter->Flush();
    if (s.ok()) return s;
    if (c.report != nullptr) {
      last.clear();
      append_error_record(s, 0, &last);
      bool withdrawn = false;
      const Status ended = c.report->replace_last_append(last, &withdrawn);
      if (!ended.ok()) s = with_report_lost(s, *c.report, ended, withdrawn);
    }
    end_page(c, s, page_placed, page_failed);
    return s;
  }
  end_page(c, s, page_placed, page_failed);
  if (c.report == nullptr) return s;
  Status lost = c.report->failure();
  if (lost.ok()) {
    append_error_record(s, failed_index, &last);
    lost = c.report->append(last);
    if (lost.ok()) lost = c.report->place();
  }
  // Told once when the report's own write was what failed.
  if (!lost.ok() && lost.ToString() != s.ToString()) {
    s = with_report_lost(s, *c.report, lost, /*withdrawn=*/true);
  }
  return s;
}

}  // namespace annosift
