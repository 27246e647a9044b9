#pragma once

#include <string>
#include <string_view>

#include "report/report.h"

namespace annosift {

// A LineSink for tests: keeps every line handed to it.
class CapturedLines : public LineSink {
 public:
  Status write_lines(std::string_view lines) override {
    text_.append(lines);
    return Status();
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace annosift
