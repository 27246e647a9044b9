#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/status.h"
#include "fs/disk.h"

namespace annosift {

// A fresh directory for one test, removed with all its content (permission
// bits restored first) when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with `relative`.
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Test helpers on whole files; they abort the test program on failure.
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
void make_dirs_or_die(const std::string& path);

// Every file below `root` (its name relative to `root`, starting with '/',
// -> its content; a directory's content is "/", a symbolic link's that of
// what it names), nothing when `root` cannot be listed.
std::map<std::string, std::string> snapshot(const std::string& root,
                                            const std::string& prefix = "");
// Makes what a snapshot() of `root` would give: each name's file with its
// content, or a directory where the content is "/", its parents first (as
// the map's order has them). Aborts the test program on failure.
void write_tree(const std::string& root,
                const std::map<std::string, std::string>& tree);

// The names in directory `path`, "." and ".." excepted, in listing order.
Status list_dir(Disk& disk, const std::string& path,
                std::vector<std::string>* names);

}  // namespace annosift
