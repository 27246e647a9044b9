/*
 * Gives tests a private directory and whole-file helpers to fill it, read it back and compare
 * trees. A tree is held as a map from name to content, which snapshot() reads from disk and
 * write_tree() writes back. The helpers that abort do so through die(), so a broken setup stops
 * the program at once.
 */
#include "testing/scratch_dir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fs/disk.h"
#include "fs/file_ops.h"

namespace annosift {
namespace {

[[noreturn]] void die(const std::string& what) {
  // Prints the text for the current errno. The abort that follows runs no destructors, so a
  // ScratchDir in use stays on disk.
  std::perror(what.c_str());
  std::abort();
}

int make_writable(const char* path, const struct stat* st, int type,
                  struct FTW*) {
  // Entries can be removed only from a directory its owner may write and search: mode 0555 becomes
  // 0755. Files need no change.
  if (type == FTW_D || type == FTW_DP || type == FTW_DNR) {
    ::chmod(path, (st->st_mode & 07777) | 0700);
  }
  return 0;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base ? base : "/tmp") + "/annosift-test.XXXXXX";
  // mkdtemp() writes the chosen name over the X's in place, so `pattern` holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
  path_ = pattern;
}

// Two walks are needed: the first meets a directory before its content and opens it up, the second
// goes depth first because a directory must be empty to be removed. FTW_PHYS keeps both from
// following symbolic links out of the directory.
ScratchDir::~ScratchDir() {
  ::nftw(path_.c_str(), make_writable, 16, FTW_PHYS);
  ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ScratchDir::operator/(const std::string& relative) const {
  return path_ + "/" + relative;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing here brings out buffered write errors, and a failed open shows up here as well.
  if (!out.flush()) die("write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void make_dirs_or_die(const std::string& path) {
  if (!make_dirs(RealDisk(), path).ok()) die("mkdir " + path);
}

std::map<std::string, std::string> snapshot(const std::string& root,
                                            const std::string& prefix) {
  std::map<std::string, std::string> files;
  std::vector<std::string> names;
  if (!list_dir(RealDisk(), root + prefix, &names).ok()) return files;
  for (const std::string& name : names) {
    const std::string rel = prefix + "/" + name;
    struct stat st;
    // lstat() does not follow links, so the recursion never descends through one. A name that has
    // vanished since the listing is skipped.
    if (::lstat((root + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      files[rel] = "/";
      // The recursion returns names relative to `root` too: prefix "/a" and name "b" give "/a/b",
      // so merging needs no renaming.
      files.merge(snapshot(root, rel));
    } else {
      files[rel] = read_file(root + rel);
    }
  }
  return files;
}

void write_tree(const std::string& root,
                const std::map<std::string, std::string>& tree) {
  for (const auto& [name, content] : tree) {
    if (content == "/") {
      make_dirs_or_die(root + name);
    } else {
      write_file(root + name, content);
    }
  }
}

Status list_dir(Disk& disk, const std::string& path,
                std::vector<std::string>* names) {
  names->clear();
  const auto keep = [names](std::string_view name) {
    names->emplace_back(name);
    return true;
  };
  if (disk.ListDir(path.c_str(), keep) != 0) {
    return Status::IoError(path, errno);
  }
  return Status();
}

}  // namespace annosift
