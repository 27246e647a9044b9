// annosift._core: the run driver for Python. run_job(in_dir, out_dir) runs
// the job as the command does and hands the progress lines to sys.stdout.

#include <pybind11/pybind11.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/run_counters.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/usage.h"
#include "fs/disk.h"
#include "output/temporary_registry.h"
#include "report/report.h"
#include "run/run.h"
#include "version.h"

namespace py = pybind11;

namespace {

// Bytes from the core (a path, a message) as str, the way os.fsdecode
// decodes them: undecodable bytes become lone surrogates, so that
// os.fsencode gives the very same bytes back.
py::str fsdecode(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(
      bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A path argument (str, bytes or os.PathLike) as the bytes os.fsencode
// makes of it.
std::string fsencode(const py::handle& path) {
  PyObject* bytes = nullptr;
  if (PyUnicode_FSConverter(path.ptr(), &bytes) == 0) {
    throw py::error_already_set();
  }
  py::bytes owned = py::reinterpret_steal<py::bytes>(bytes);
  return std::string(owned);
}

// Lines as write calls on sys.stdout or sys.stderr (the attribute `stream`
// of sys, called `name` in messages), one per line. It is called on the
// thread that runs the job, without the GIL, and takes the GIL for as long
// as it hands lines over. When the stream fails, the Python exception is
// kept for the caller and the run is told that the stream failed. With
// `flush_stdout_first`, sys.stdout is flushed before each write, so that
// where both streams go to one place the lines come in the order written.
class PyStreamSink : public annosift::LineSink {
 public:
  PyStreamSink(const char* stream, const char* name,
               bool flush_stdout_first = false)
      : stream_(stream), name_(name), flush_stdout_first_(flush_stdout_first) {}

  annosift::Status write_lines(std::string_view lines) override {
    if (failed_) return failed_status_;  // the stream stays failed
    py::gil_scoped_acquire gil;
    try {
      py::module_ sys = py::module_::import("sys");
      if (flush_stdout_first_ && !sys.attr("stdout").is_none()) {
        sys.attr("stdout").attr("flush")();
      }
      py::object out = sys.attr(stream_);
      if (out.is_none()) {
        // No such stream at all: as the command fares with a closed
        // descriptor.
        return fail(annosift::Status::IoError(name_, EBADF));
      }
      py::object write = out.attr("write");
      while (!lines.empty()) {
        const size_t end = lines.find('\n');
        const size_t n = end == std::string_view::npos ? lines.size() : end + 1;
        write(fsdecode(lines.substr(0, n)));
        lines.remove_prefix(n);
      }
      return annosift::Status();
    } catch (py::error_already_set& e) {
      return keep(std::move(e));
    } catch (const std::exception& e) {
      return fail(annosift::Status::IoError(name_, e.what(), 0));
    }
  }

  // Whether the stream has failed, and the exception it raised, if any.
  bool failed() const { return failed_; }
  const std::optional<py::error_already_set>& exception() const {
    return exception_;
  }

 private:
  annosift::Status fail(annosift::Status s) {
    failed_ = true;
    failed_status_ = s;
    return s;
  }

  // Keeps the exception the stream raised; called with the GIL held.
  annosift::Status keep(py::error_already_set e) {
    int err = 0;
    std::string cause = "write failed";
    try {
      cause = py::str(e.value());
      if (e.matches(PyExc_OSError)) {
        py::object number = py::getattr(e.value(), "errno", py::none());
        if (py::isinstance<py::int_>(number)) err = number.cast<int>();
        // The cause alone, as the command's error line and report give it:
        // "No space left on device", not "[Errno 28] No space left on device".
        py::object text = py::getattr(e.value(), "strerror", py::none());
        if (py::isinstance<py::str>(text) &&
            !text.cast<std::string>().empty()) {
          cause = text.cast<std::string>();
        }
      }
    } catch (const std::exception&) {
      // The kept exception says it all; the status only needs to fail.
    }
    exception_ = std::move(e);
    return fail(annosift::Status::IoError(name_, std::move(cause), err));
  }

  const char* stream_;
  const char* name_;
  bool flush_stdout_first_;
  bool failed_ = false;
  annosift::Status failed_status_;
  std::optional<py::error_already_set> exception_;
};

// Lines that go nowhere.
class DiscardingSink : public annosift::LineSink {
 public:
  annosift::Status write_lines(std::string_view) override {
    return annosift::Status();
  }
};

// The failure `s` of the core as an annosift.Error: its message is
// s.ToString(), with path, line and column (None when not known).
py::object annosift_error(const annosift::Status& s) {
  py::object line = py::none();
  py::object column = py::none();
  if (s.line() > 0) {
    line = py::int_(s.line());
    column = py::int_(s.column());
  }
  py::object error_type = py::module_::import("annosift").attr("Error");
  return error_type(fsdecode(s.ToString()), fsdecode(s.path()), line, column);
}

// Raises the failure `s` of the core as a Python exception: an OSError (the
// subclass that goes with its errno) for a failed system call, with errno,
// strerror and filename set; annosift.Error for a refusal or content that
// cannot be used. Either carries the command's error line for it as
// `_annosift_line`, for `python -m annosift`.
// With `context`, the exception that came after the failure (a
// KeyboardInterrupt once the run had failed) is its __context__.
[[noreturn]] void raise_status(const annosift::Status& s,
                               const py::object& context = py::none()) {
  py::object error =
      s.code() == annosift::Status::Code::kIoError
          ? py::handle(PyExc_OSError)(s.error_number(), fsdecode(s.cause()),
                                      fsdecode(s.path()))
          : annosift_error(s);
  error.attr("_annosift_line") = fsdecode(annosift::format_error_line(s));
  if (!context.is_none()) error.attr("__context__") = context;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())),
                  error.ptr());
  throw py::error_already_set();
}

// Blocks the asynchronous signals on the calling thread (and the threads
// it starts), so that they go to the thread that runs Python's handlers and
// never interrupt a system call of the job.
void block_asynchronous_signals() {
  sigset_t set;
  sigfillset(&set);
  for (int sig :
       {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGPIPE, SIGSEGV, SIGSYS, SIGTRAP}) {
    sigdelset(&set, sig);
  }
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// How often the caller's thread looks after Python while a job runs, and
// how often at most it reports progress.
constexpr std::chrono::milliseconds kSignalPeriod{20};
constexpr std::chrono::milliseconds kProgressPeriod{100};

// Runs `job` on a thread of its own, without the GIL, while the calling
// thread (which holds the GIL) looks after Python: about every 20 ms it
// runs the pending signal handlers, and about every 100 ms, and once at
// the end, it calls `progress` (unless None) with the entries done and the
// entries listed, as `control` has them. When a handler or `progress`
// raises (a SIGINT raises KeyboardInterrupt), the job is cancelled through
// `control` (it stops before its next entry, as at a failure), waited for,
// and the exception is raised. Returns the job's status; `*job_ended` receives
// it too once the job is over, also when an exception is raised after that
// (a signal in its last moments, `progress` on its last call), so that the
// caller can tell a job that finished from one that was stopped.
annosift::Status run_watched(const std::function<annosift::Status()>& job,
                             annosift::RunControl* control,
                             const py::object& progress,
                             std::optional<annosift::Status>* job_ended) {
  std::mutex mu;
  std::condition_variable ended;
  bool finished = false;
  annosift::Status status;
  std::exception_ptr thrown;  // by the job, to be thrown here
  std::thread thread([&] {
    block_asynchronous_signals();
    annosift::Status s;
    try {
      s = job();
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mu);
    status = std::move(s);
    finished = true;
    ended.notify_all();
  });
  const auto join = [&] {
    {
      py::gil_scoped_release released;
      thread.join();
    }
    if (!thrown) *job_ended = status;
  };
  const auto report = [&] {
    if (!progress.is_none()) {
      progress(control->done.load(), control->total.load());
    }
  };
  try {
    auto next_report = std::chrono::steady_clock::now() + kProgressPeriod;
    for (;;) {
      bool done;
      {
        py::gil_scoped_release released;
        std::unique_lock<std::mutex> lock(mu);
        done = ended.wait_for(lock, kSignalPeriod, [&] { return finished; });
      }
      // Also once the job is done, so that a signal that came in the meantime
      // is raised now rather than after the job's own outcome.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (done) break;
      if (std::chrono::steady_clock::now() >= next_report) {
        report();
        next_report = std::chrono::steady_clock::now() + kProgressPeriod;
      }
    }
  } catch (...) {
    control->cancel = true;
    join();
    throw;
  }
  join();
  if (thrown) std::rethrow_exception(thrown);
  report();
  return status;
}

// What a run hands back beyond its lines.
struct RunResult {
  annosift::RunCounters counts;
  annosift::RunOutcome outcome;
  bool sizes_fixed = false;  // --fix-size: a size that differs is rewritten
};

// The objects per label of a run as {label: (read, kept, changed,
// {reason: removed})}.
py::dict by_label(const RunResult& result) {
  py::dict labels;
  if (result.outcome.picture == nullptr) return labels;
  for (const auto& [label, counts] : result.outcome.picture->labels()) {
    py::dict removed;
    for (const auto& [reason, n] : counts.removed) {
      removed[py::str(std::string(annosift::removal_reason_name(reason)))] = n;
    }
    labels[fsdecode(label)] =
        py::make_tuple(counts.read, counts.kept, counts.changed, removed);
  }
  return labels;
}

// Calls visit(name, value) for each count of `c` that is a field of
// annosift.Result: all of for_each_count() but "unusable", which Result
// gives as the list of the entries skipped.
template <typename Visit>
void for_each_result_count(const annosift::RunCounters& c, Visit visit) {
  annosift::for_each_count(c, [&](std::string_view name, uint64_t n, bool) {
    if (name != "unusable") visit(name, n);
  });
}

// The names of the counts of annosift.Result that come from the core, in
// its order, for the test that holds Result to them.
py::tuple result_count_names() {
  py::list names;
  for_each_result_count(annosift::RunCounters(),
                        [&](std::string_view name, uint64_t) {
                          names.append(py::str(name.data(), name.size()));
                        });
  return py::tuple(names);
}

// The counts of a run as a dict of the fields of annosift.Result, the
// annosift.Error of each entry skipped, and (path, lines, kept) of each
// split list carried over.
py::tuple outcome_tuple(const RunResult& result) {
  const annosift::RunCounters& c = result.counts;
  py::dict counts;
  for_each_result_count(c, [&](std::string_view name, uint64_t n) {
    counts[py::str(name.data(), name.size())] = n;
  });
  py::dict other_classes;
  for (const auto& [name, n] : c.other_classes)
    other_classes[fsdecode(name)] = n;
  counts["other_classes"] = other_classes;
  py::list unusable;
  for (const annosift::UnusableEntry& entry : result.outcome.unusable) {
    unusable.append(annosift_error(entry.error));
  }
  py::list image_sets;
  for (const annosift::ImageSetResult& list : result.outcome.image_sets) {
    image_sets.append(
        py::make_tuple(fsdecode(list.path), list.lines, list.kept));
  }
  return py::make_tuple(
      counts, unusable, image_sets, by_label(result),
      annosift::found_anything_to_clean(c, result.sizes_fixed));
}

// Runs the job of `line`. Its lines go to sys.stdout in large pieces, or
// one by one with `flush_each_line`, and the error lines of skipped entries
// to sys.stderr; with `silent` they all go nowhere. See run_watched() for
// `progress` and signals. Raises the run's failure; `*result` then holds
// what the entries finished before it did.
void run_into(const annosift::CommandLine& line, bool flush_each_line,
              bool silent, const py::object& progress, RunResult* into) {
  PyStreamSink out("stdout", "standard output");
  PyStreamSink errors("stderr", "standard error", /*flush_stdout_first=*/true);
  DiscardingSink nowhere;
  annosift::RunControl control;
  annosift::RunOptions options = line.run;
  options.control = &control;
  RunResult& result = *into;
  result.sizes_fixed = line.run.fix_size;
  bool stdout_failed_first = false;
  std::optional<annosift::Status> ended;
  annosift::Status s;
  try {
    s = run_watched(
        [&] {
          annosift::LineSink& lines =
              silent ? static_cast<annosift::LineSink&>(nowhere) : out;
          annosift::Reporter reporter(lines, flush_each_line, line.quiet,
                                      silent ? nullptr : &errors);
          annosift::Status s = annosift::run_job(
              annosift::RealDisk(), line.in_root, line.out_root, &reporter,
              annosift::workers_for_jobs(line.jobs), options, &result.counts,
              &result.outcome);
          // Every line produced reaches sys.stdout before this returns; after
          // a failure, the lines of the entries finished before it still go
          // out.
          if (s.ok()) {
            s = reporter.Flush();
            stdout_failed_first = out.failed();
          } else {
            stdout_failed_first = out.failed();
            reporter.Flush();
          }
          return s;
        },
        &control, progress, &ended);
  } catch (py::error_already_set& e) {
    // Raised once the job was over and had succeeded: the output and the
    // report are complete, and the exception carries what the run would
    // have returned, for clean() to hand on.
    if (ended && ended->ok()) {
      e.value().attr("_annosift_outcome") = outcome_tuple(result);
    } else if (ended && ended->code() != annosift::Status::Code::kCancelled) {
      // The run had failed on its own before the exception came: its
      // failure is what ended it, raised with the exception as context.
      if (stdout_failed_first && out.exception()) {
        py::error_already_set first = *out.exception();
        first.value().attr("__context__") = e.value();
        throw first;
      }
      raise_status(*ended, e.value());
    } else if (e.matches(PyExc_KeyboardInterrupt)) {
      // Stopped part of the way: what the entries finished so far did.
      e.value().attr("_annosift_partial") = outcome_tuple(result);
    }
    throw;
  }
  if (s.ok()) return;
  // The first failure is the one reported. When it was sys.stdout's own,
  // the caller gets the very exception sys.stdout raised.
  if (stdout_failed_first && out.exception()) throw *out.exception();
  raise_status(s);
}

RunResult run(const annosift::CommandLine& line, bool flush_each_line,
              bool silent, const py::object& progress) {
  RunResult result;
  run_into(line, flush_each_line, silent, progress, &result);
  return result;
}

// Parses the command's arguments `args` (str or bytes each), as the command
// does. Returns false with `*error` set on a usage error.
bool parse(const py::list& args, annosift::CommandLine* line,
           std::string* error) {
  std::vector<std::string> words{"annosift"};
  for (const py::handle& arg : args) words.push_back(fsencode(arg));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return annosift::parse_command_line(static_cast<int>(words.size()),
                                      argv.data(), line, error);
}

// What the command line `args` asks for: ("usage", the error line),
// ("help", the help text), ("version", None) or ("run", None).
py::tuple parse_command(const py::list& args) {
  annosift::CommandLine line;
  std::string error;
  if (!parse(args, &line, &error)) {
    return py::make_tuple("usage", fsdecode(error));
  }
  switch (line.action) {
    case annosift::CommandLine::Action::kHelp:
      return py::make_tuple("help", py::str(annosift::help_text()));
    case annosift::CommandLine::Action::kVersion:
      return py::make_tuple("version", py::none());
    case annosift::CommandLine::Action::kRun:
      break;
  }
  return py::make_tuple("run", py::none());
}

// Parses `args` as the command line of a run, or raises ValueError with the
// cause the command would print, e.g. "--jobs: not a whole number from 1
// to 1024: '0'".
annosift::CommandLine parse_run(const py::list& args) {
  annosift::CommandLine line;
  std::string error;
  if (!parse(args, &line, &error)) {
    // "annosift: <cause>; usage: ...\n": the cause alone.
    constexpr std::string_view kPrefix = "annosift: ";
    if (error.rfind(kPrefix, 0) == 0) error.erase(0, kPrefix.size());
    const size_t usage = error.find("; usage: ");
    error.erase(usage != std::string::npos ? usage
                                           : error.find_last_not_of('\n') + 1);
    throw py::value_error(error);
  }
  if (line.action != annosift::CommandLine::Action::kRun) {
    throw py::value_error("not a command line of a run");
  }
  return line;
}

// What the command says last on standard error after a dry run, on
// sys.stderr.
void tell_dry_run(const annosift::RunOptions& run) {
  py::object err = py::module_::import("sys").attr("stderr");
  if (!err.is_none()) {
    err.attr("write")(
        annosift::format_dry_run_line(run.report_path, run.html_path));
  }
}

// Runs the command line `args`, which parse_command() accepted. Returns
// the command's exit status: 0, 3 when entries were skipped, or 4 with
// --strict when the run found anything to clean. A dry run says so last on
// sys.stderr, as the command does.
int run_command(const py::list& args, bool flush_each_line) {
  const annosift::CommandLine line = parse_run(args);
  const RunResult result =
      run(line, flush_each_line, /*silent=*/false, py::none());
  if (line.run.dry_run) tell_dry_run(line.run);
  if (!result.outcome.unusable.empty()) return 3;
  return line.strict && annosift::found_anything_to_clean(result.counts,
                                                          line.run.fix_size)
             ? 4
             : 0;
}

// Applies `items`, {long name: [item, ...]}, to `*line`: each list option
// named takes exactly the items given (str or bytes each), as the option
// table's apply_items says. Raises ValueError with the cause as the
// command words it ("--classes: an empty name").
void apply_items(const py::dict& items, annosift::CommandLine* line) {
  for (const auto& [name, list] : items) {
    const std::string long_name = py::cast<std::string>(name);
    const annosift::OptionRow* row = nullptr;
    for (size_t k = 0; k < annosift::kOptionCount; ++k) {
      if (long_name == annosift::kOptionTable[k].long_name) {
        row = &annosift::kOptionTable[k];
      }
    }
    if (row == nullptr || row->apply_items == nullptr) {
      throw py::value_error("--" + long_name + ": takes no list");
    }
    std::vector<std::string> words;
    for (const py::handle& item : list) words.push_back(fsencode(item));
    std::string cause;
    if (!row->apply_items(words, line, &cause)) {
      throw py::value_error("--" + long_name + ": " + cause);
    }
  }
}

// The outcome of a run (see outcome_tuple()), with the objects per label.
// An exception raised once the run was over and had succeeded carries it
// as `_annosift_outcome`; a KeyboardInterrupt that stopped the run part of
// the way carries that of the entries finished as `_annosift_partial`.
// `items` gives list options their exact items (apply_items()).
py::tuple clean(const py::list& args, const py::dict& items, bool silent,
                const py::object& progress) {
  annosift::CommandLine line = parse_run(args);
  apply_items(items, &line);
  line.run.picture = true;
  const RunResult result =
      run(line, /*flush_each_line=*/false, silent, progress);
  if (line.run.dry_run && !silent) tell_dry_run(line.run);
  return outcome_tuple(result);
}

// The option table of the command: (long name, short name or None, value
// name or None for a flag, help, whether the value may be left out,
// whether it takes a list's exact items), in the order --help lists them.
py::tuple option_table() {
  py::list rows;
  for (size_t k = 0; k < annosift::kOptionCount; ++k) {
    const annosift::OptionRow& option = annosift::kOptionTable[k];
    py::object short_name = py::none();
    if (option.short_name != 0) short_name = py::str(&option.short_name, 1);
    py::object value_name = py::none();
    if (option.value_name != nullptr) value_name = py::str(option.value_name);
    rows.append(py::make_tuple(option.long_name, short_name, value_name,
                               option.help, option.value_optional,
                               option.apply_items != nullptr));
  }
  return py::tuple(rows);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The annosift core: cleans a Pascal VOC dataset.";
  m.attr("__version__") = ANNOSIFT_VERSION;
  m.def(
      "run_job",
      [](const py::object& in_dir, const py::object& out_dir) {
        annosift::CommandLine line;
        line.in_root = fsencode(in_dir);
        line.out_root = fsencode(out_dir);
        run(line, /*flush_each_line=*/false, /*silent=*/false, py::none());
      },
      py::arg("in_dir"), py::arg("out_dir"),
      R"doc(Cleans the Pascal VOC dataset in_dir into out_dir.

Does exactly what the annosift command does, and writes the same progress
lines and closing summary to sys.stdout, one sys.stdout.write call per
line. The lines are handed over in batches; all of them have been written
when run_job returns or raises. The paths may be str, bytes or
os.PathLike. Other Python threads run while the job works.

A signal handler that raises (KeyboardInterrupt on Ctrl-C) stops the run
before its next entry, as a failure does, and its exception is raised:
the entries finished stay, and no half-written file or temporary is left.

Raises OSError (FileNotFoundError, PermissionError, ...) with errno,
strerror and filename set when a file-system operation fails, and
annosift.Error when an annotation cannot be used. An exception raised by
sys.stdout.write ends the run and is re-raised as it was.)doc");

  // For annosift.clean(): the command's option table, and the run of a
  // command line with the counts and skipped entries handed back.
  m.attr("_OPTIONS") = option_table();
  m.attr("_COUNTS") = result_count_names();
  m.def("_clean", &clean, py::arg("args"), py::arg("items"), py::arg("silent"),
        py::arg("progress"));

  // For `python -m annosift` only: the command's parse of its arguments,
  // and its run with the lines handed over one by one when they go to a
  // terminal, as the command does ...
  m.def("_parse_command", &parse_command, py::arg("args"));
  m.def("_run_command", &run_command, py::arg("args"),
        py::arg("flush_each_line"));
  // ... and SIGINT and SIGTERM removing the temporary files of a run and
  // ending the process, as they do for the command.
  m.def("_install_temporary_cleanup", &annosift::install_temporary_cleanup);
}
