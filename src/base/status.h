#pragma once

#include <string>
#include <utility>

namespace annosift {

// The one error path of the tool. A Status is either ok or a failure that
// names the file concerned and the cause. Failures come in three kinds:
//   - kIoError: a system call failed; error_number() holds its errno (0
//     only when the call gave none, e.g. a write that was cut short).
//   - kRefused: no call failed, but the tool will not go on with this file:
//     it is no regular file, or writing it would overwrite the input ("is
//     the same directory as ...", "is the same file as ..."). error_number()
//     is 0.
//   - kBadContent: the file was read but its content cannot be used (XML
//     that is not well-formed, a coordinate that is not a number, ...);
//     line() and column() locate it when they are known (0 otherwise).
//   - kCancelled: the run was asked to stop before it was done; path() is
//     empty.
class Status {
 public:
  enum class Code { kOk, kIoError, kRefused, kBadContent, kCancelled };

  Status() = default;

  // A failed system call on `path`; the cause is strerror(err).
  static Status IoError(std::string path, int err);
  // A failed system call with a cause of our own wording.
  static Status IoError(std::string path, std::string cause, int err);
  static Status Refused(std::string path, std::string cause);
  static Status BadContent(std::string path, std::string cause, int line = 0,
                           int column = 0);
  static Status Cancelled();

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& path() const { return path_; }
  const std::string& cause() const { return cause_; }
  int error_number() const { return error_number_; }
  int line() const { return line_; }
  int column() const { return column_; }

  // The same failure told with `cause` instead: of the same kind, for the
  // same file and position, with the same errno.
  Status with_cause(std::string cause) const {
    Status copy = *this;
    copy.cause_ = std::move(cause);
    return copy;
  }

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
