/*
 * Builds each kind of failure through a factory that zeroes the fields the kind does not use, and
 * renders a Status as text.
 */
#include "base/status.h"

#include <cstring>

namespace annosift {

Status Status::IoError(std::string path, int err) {
  // The cause is copied into a string here, since a later strerror call may overwrite its buffer.
  return Status(Code::kIoError, std::move(path), std::strerror(err), err, 0, 0);
}

Status Status::IoError(std::string path, std::string cause, int err) {
  return Status(Code::kIoError, std::move(path), std::move(cause), err, 0, 0);
}

Status Status::Refused(std::string path, std::string cause) {
  return Status(Code::kRefused, std::move(path), std::move(cause), 0, 0, 0);
}

Status Status::BadContent(std::string path, std::string cause, int line,
                          int column) {
  return Status(Code::kBadContent, std::move(path), std::move(cause), 0, line,
                column);
}

Status Status::Cancelled() {
  return Status(Code::kCancelled, "", "cancelled", 0, 0, 0);
}

std::string Status::ToString() const {
  if (ok()) return "ok";
  std::string s = path_;
  if (line_ > 0) {
    s += ':' + std::to_string(line_) + ':' + std::to_string(column_);
  }
  s += ": ";
  s += cause_;
  return s;
}

}  // namespace annosift
