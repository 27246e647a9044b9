#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace annosift {

// Where an export writes its bytes. The library knows no files: the caller
// backs each stream, typically by a staged file (StagedFile::write() has
// this shape), and places it when the run has gone through.
class ExportSink {
 public:
  virtual ~ExportSink() = default;
  // Appends `bytes`; a failure is the caller's, handed back as it is.
  virtual Status write(std::string_view bytes) = 0;
};

// A sink whose bytes are read back, once they are all written, to be
// turned into the export's final files: the spool of what cannot be final
// until every label is known. Typically a staged file never placed.
class ExportSpool : public ExportSink {
 public:
  // Hands everything written, from the first byte on, to `consume` in
  // chunks of any size, in order; stops at the first failure, of a read or
  // of `consume`, and returns it.
  virtual Status read_back(
      const std::function<Status(std::string_view)>& consume) = 0;
};

// A spool in memory, for tests and benchmarks.
class StringSpool : public ExportSpool {
 public:
  Status write(std::string_view bytes) override {
    bytes_.append(bytes);
    return Status();
  }
  Status read_back(
      const std::function<Status(std::string_view)>& consume) override {
    return consume(bytes_);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Hands the spool's lines, each without its '\n', to `line`, whatever the
// chunks they come in; stops at the first failure of `line` and returns it.
// Fails (kBadContent, naming `spool_name`) when the last line has no '\n':
// the spool was cut short.
Status read_spool_lines(ExportSpool& spool, const std::string& spool_name,
                        const std::function<Status(std::string_view)>& line);

}  // namespace annosift
