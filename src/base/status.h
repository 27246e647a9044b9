#pragma once

#include <string>
#include <utility>

namespace annosift {

// The one error path of the tool. A Status is either ok or a failure that
// names the file concerned and the cause. Failures come in two kinds:
//   - kIoError: a system call failed; error_number() holds its errno
//     (0 when the failure is no errno, e.g. "not a regular file").
//   - kBadContent: the file was read but its content cannot be used (XML
//     that is not well-formed, a coordinate that is not a number, ...);
//     line() and column() locate it when they are known (0 otherwise).
class Status {
 public:
  enum class Code { kOk, kIoError, kBadContent };

  Status() = default;

  // A failed system call on `path`; the cause is strerror(err).
  static Status IoError(std::string path, int err);
  // A file-system failure with a cause of our own wording.
  static Status IoError(std::string path, std::string cause, int err);
  static Status BadContent(std::string path, std::string cause, int line = 0,
                           int column = 0);

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& path() const { return path_; }
  const std::string& cause() const { return cause_; }
  int error_number() const { return error_number_; }
  int line() const { return line_; }
  int column() const { return column_; }

  // "path: cause", or "path:line:column: cause" when the position is known.
  std::string ToString() const;

 private:
  Status(Code code, std::string path, std::string cause, int err, int line,
         int column)
      : code_(code),
        path_(std::move(path)),
        cause_(std::move(cause)),
        error_number_(err),
        line_(line),
        column_(column) {}

  Code code_ = Code::kOk;
  std::string path_;
  std::string cause_;
  int error_number_ = 0;
  int line_ = 0;
  int column_ = 0;
};

}  // namespace annosift
