#include "xml/xml_parser.h"

#include <expat.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/file_ops.h"

namespace annosift {
namespace {

// Expat joins the parts of a namespaced name with this character, and
// refuses a namespace URI that holds it. U+0001 cannot occur anywhere in an
// XML 1.0 document, not even through a character reference, so no
// well-formed URI is refused and splitting on it is unambiguous.
constexpr XML_Char kNamespaceSeparator = '\x01';

// Files are fed to expat in pieces of this size, so memory does not grow
// with the file (beyond what the tree itself needs).
constexpr int kChunkBytes = 64 * 1024;

// Expat 2.5 scans a token that is still incomplete again from its start with
// every new piece, so a single huge token (a 10 MB attribute value, a long
// comment) fed in 64 KiB pieces costs quadratic time. When a piece yields no
// event at all, the next one is twice as large, up to this limit; reads stay
// at kMaxReadBytes each.
constexpr int kMaxChunkBytes = 16 * 1024 * 1024;

// Largest piece of an in-memory document handed to expat in one call (its
// length argument is an int).
constexpr size_t kMaxBufferPiece = size_t{1} << 30;

constexpr const char* kUndefinedEntity = "undefined entity";
constexpr const char* kOutOfMemory = "out of memory";

// What the handlers need while one document is parsed. Kept per thread and
// reused, so its scratch strings keep their storage from file to file.
struct ParseState {
  Document* doc = nullptr;
  XML_Parser parser = nullptr;
  // Namespace declarations of the element about to start: expat reports them
  // before the element itself.
  std::vector<std::pair<std::string, std::string>> pending_namespaces;
  size_t pending_count = 0;
  std::string name;     // scratch for one tag or attribute name as written
  uint64_t events = 0;  // elements and character data seen so far
  // A failure of our own (an entity we refuse to resolve), with its place.
  const char* own_error = nullptr;
  int own_line = 0;
  int own_column = 0;
};

// A name as expat reports it in namespace mode: "local" (no namespace),
// "uri SEP local" (default namespace) or "uri SEP local SEP prefix".
struct ExpandedName {
  std::string_view local;
  std::string_view prefix;
  bool namespaced = false;
};

ExpandedName split_expanded_name(std::string_view s) {
  ExpandedName n;
  const size_t first = s.find(kNamespaceSeparator);
  if (first == std::string_view::npos) {
    n.local = s;
    return n;
  }
  n.namespaced = true;
  std::string_view rest = s.substr(first + 1);
  const size_t second = rest.find(kNamespaceSeparator);
  if (second == std::string_view::npos) {
    n.local = rest;
  } else {
    n.local = rest.substr(0, second);
    n.prefix = rest.substr(second + 1);
  }
  return n;
}

// The name as it was written in the document: "prefix:local" or "local".
std::string_view written_name(const ExpandedName& n, std::string* scratch) {
  if (n.prefix.empty()) return n.local;
  scratch->assign(n.prefix);
  scratch->push_back(':');
  scratch->append(n.local);
  return *scratch;
}

int clamp_to_int(XML_Size v) {
  return v > static_cast<XML_Size>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

ParseState& state_of(void* user_data) {
  return *static_cast<ParseState*>(user_data);
}

void start_namespace(ParseState& s, const XML_Char* prefix,
                     const XML_Char* uri) {
  if (s.pending_count == s.pending_namespaces.size()) {
    s.pending_namespaces.emplace_back();
  }
  auto& [name, value] = s.pending_namespaces[s.pending_count++];
  name.assign("xmlns");
  if (prefix != nullptr) {
    name.push_back(':');
    name.append(prefix);
  }
  // An undeclared default namespace (xmlns="") comes without a URI.
  value.assign(uri != nullptr ? uri : "");
}

void start_element(ParseState& s, const XML_Char* name,
                   const XML_Char** attributes) {
  ++s.events;
  const ExpandedName tag = split_expanded_name(name);
  s.doc->open_element(written_name(tag, &s.name), tag.namespaced);
  for (size_t k = 0; k < s.pending_count; ++k) {
    s.doc->add_attribute(s.pending_namespaces[k].first,
                         s.pending_namespaces[k].second);
  }
  s.pending_count = 0;
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
    const ExpandedName attribute = split_expanded_name(a[0]);
    s.doc->add_attribute(written_name(attribute, &s.name), a[1]);
  }
}

void end_element(ParseState& s) {
  ++s.events;
  s.doc->close_element();
}

void character_data(ParseState& s, const XML_Char* data, int length) {
  ++s.events;
  s.doc->add_character_data(
      std::string_view(data, static_cast<size_t>(length)));
}

// Ends the parse at the current event with our own cause.
void fail_at_current_event(ParseState& s, const char* cause) {
  if (s.own_error != nullptr) return;
  s.own_error = cause;
  s.own_line = clamp_to_int(XML_GetCurrentLineNumber(s.parser));
  s.own_column = clamp_to_int(XML_GetCurrentColumnNumber(s.parser)) + 1;
  XML_StopParser(s.parser, XML_FALSE);
}

// Runs a handler's work; memory running out while the tree grows stops the
// parse instead of unwinding through expat, which is C.
template <typename Work>
void guarded(void* user_data, Work work) {
  ParseState& s = state_of(user_data);
  try {
    work(s);
  } catch (const std::bad_alloc&) {
    fail_at_current_event(s, kOutOfMemory);
  }
}

void XMLCALL on_start_namespace(void* user_data, const XML_Char* prefix,
                                const XML_Char* uri) {
  guarded(user_data, [&](ParseState& s) { start_namespace(s, prefix, uri); });
}

void XMLCALL on_start_element(void* user_data, const XML_Char* name,
                              const XML_Char** attributes) {
  guarded(user_data,
          [&](ParseState& s) { start_element(s, name, attributes); });
}

void XMLCALL on_end_element(void* user_data, const XML_Char*) {
  guarded(user_data, [](ParseState& s) { end_element(s); });
}

void XMLCALL on_character_data(void* user_data, const XML_Char* data,
                               int length) {
  guarded(user_data, [&](ParseState& s) { character_data(s, data, length); });
}

// A reference to an entity whose declaration was not read: it is in an
// external DTD, or after a parameter entity reference that was not followed.
void XMLCALL on_skipped_entity(void* user_data, const XML_Char*, int) {
  fail_at_current_event(state_of(user_data), kUndefinedEntity);
}

// External entities are never loaded.
int XMLCALL on_external_entity_ref(XML_Parser parser, const XML_Char*,
                                   const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
  fail_at_current_event(state_of(XML_GetUserData(parser)), kUndefinedEntity);
  return XML_STATUS_ERROR;
}

// One namespace-aware expat parser per thread, reset for every document:
// parsing many small files is the common case, and a reset parser keeps its
// buffers. Expat's protection against entity amplification stays at its
// default, which is on.
class ThreadParser {
 public:
  ThreadParser() = default;
  ThreadParser(const ThreadParser&) = delete;
  ThreadParser& operator=(const ThreadParser&) = delete;
  ~ThreadParser() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }

  // A parser ready for a new document whose events build `doc`, or nullptr
  // when expat has no memory for one.
  XML_Parser start(Document* doc) {
    if (!reset_or_create()) return nullptr;
    state_.doc = doc;
    state_.parser = parser_;
    state_.pending_count = 0;
    state_.events = 0;
    state_.own_error = nullptr;
    state_.own_line = 0;
    state_.own_column = 0;
    install_handlers();
    return parser_;
  }

  const ParseState& state() const { return state_; }

 private:
  bool reset_or_create() {
    if (parser_ != nullptr && XML_ParserReset(parser_, nullptr)) return true;
    if (parser_ != nullptr) XML_ParserFree(parser_);
    parser_ = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    return parser_ != nullptr;
  }

  // The salt of expat's hash tables (its guard against names forged to
  // collide), a fresh one for every document as expat would draw, but from
  // a generator seeded once per thread by the system's entropy: expat asks
  // the kernel for each (a getrandom() call per file) when it is given
  // none. Never 0, which would leave expat to draw its own.
  unsigned long next_salt() {
    uint64_t z = (salt_state_ += 0x9E3779B97F4A7C15u);  // SplitMix64
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    return z != 0 ? static_cast<unsigned long>(z) : 1;
  }

  // A reset clears every handler and setting, so all are set each time.
  void install_handlers() {
    XML_SetHashSalt(parser_, next_salt());
    XML_SetUserData(parser_, &state_);
    XML_SetReturnNSTriplet(parser_, XML_TRUE);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetNamespaceDeclHandler(parser_, on_start_namespace, nullptr);
    XML_SetElementHandler(parser_, on_start_element, on_end_element);
    XML_SetCharacterDataHandler(parser_, on_character_data);
    XML_SetSkippedEntityHandler(parser_, on_skipped_entity);
    XML_SetExternalEntityRefHandler(parser_, on_external_entity_ref);
  }

  XML_Parser parser_ = nullptr;
  ParseState state_;
  uint64_t salt_state_ =
      uint64_t{std::random_device{}()} << 32 | std::random_device{}();
};

ThreadParser& thread_parser() {
  thread_local ThreadParser parser;
  return parser;
}

Status out_of_memory(const std::string& path) {
  return Status::IoError(path, kOutOfMemory, ENOMEM);
}

// The failure of a parse that expat has stopped: ours if we stopped it,
// otherwise expat's own error at the place it was detected. Memory running
// out is no fault of the document: an I/O error without a position.
Status parse_failure(const ThreadParser& tp, XML_Parser parser,
                     const std::string& path) {
  const ParseState& s = tp.state();
  if (s.own_error == kOutOfMemory ||
      (s.own_error == nullptr &&
       XML_GetErrorCode(parser) == XML_ERROR_NO_MEMORY)) {
    return out_of_memory(path);
  }
  if (s.own_error != nullptr) {
    return Status::BadContent(path, s.own_error, s.own_line, s.own_column);
  }
  return Status::BadContent(
      path, XML_ErrorString(XML_GetErrorCode(parser)),
      clamp_to_int(XML_GetCurrentLineNumber(parser)),
      clamp_to_int(XML_GetCurrentColumnNumber(parser)) + 1);
}

Status too_large(const std::string& path, uint64_t max_bytes) {
  return Status::BadContent(path, "annotation larger than " +
                                      std::to_string(max_bytes >> 20) + " MiB");
}

// Sets `*over_limit` when it fails for reading more than `max_bytes`.
Status parse_open_file(Disk& disk, int fd, const std::string& path,
                       uint64_t max_bytes, Document* doc, bool* over_limit) {
  ThreadParser& tp = thread_parser();
  XML_Parser parser = tp.start(doc);
  if (parser == nullptr) return out_of_memory(path);
  int chunk = kChunkBytes;
  uint64_t total = 0;
  for (;;) {
    void* buf = XML_GetBuffer(parser, chunk);
    if (buf == nullptr) return parse_failure(tp, parser, path);
    size_t filled = 0;
    Status read = read_fully(disk, fd, path, static_cast<char*>(buf),
                             static_cast<size_t>(chunk), &filled);
    if (!read.ok()) return read;
    total += filled;
    if (total > max_bytes) {
      *over_limit = true;
      return too_large(path, max_bytes);
    }
    const bool at_end = filled < static_cast<size_t>(chunk);
    const uint64_t events_before = tp.state().events;
    if (XML_ParseBuffer(parser, static_cast<int>(filled), at_end) !=
        XML_STATUS_OK) {
      return parse_failure(tp, parser, path);
    }
    if (at_end) return Status();
    chunk = tp.state().events == events_before
                ? std::min(chunk * 2, kMaxChunkBytes)
                : kChunkBytes;
  }
}

}  // namespace

Status parse_xml_file(Disk& disk, const std::string& path, Document* doc) {
  return parse_xml_file_limited(disk, path, doc, kMaxAnnotationBytes);
}

Status parse_xml_file_limited(Disk& disk, const std::string& path,
                              Document* doc, uint64_t max_bytes) {
  doc->clear();
  int fd = -1;
  struct stat st;
  Status opened = open_regular_file(disk, path, &fd, &st);
  if (!opened.ok()) return opened;
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    disk.Close(fd);
    return too_large(path, max_bytes);
  }
  bool over_limit = false;
  Status parsed = parse_open_file(disk, fd, path, max_bytes, doc, &over_limit);
  // What was read of a file that changed meanwhile, well-formed or not, is
  // no version of it.
  if (!over_limit &&
      (parsed.ok() || parsed.code() == Status::Code::kBadContent)) {
    Status changed = check_unchanged(disk, fd, st, path, "read");
    if (!changed.ok()) parsed = changed;
  }
  disk.Close(fd);  // read only: nothing can be lost on close
  return parsed;
}

Status parse_xml_buffer(std::string_view data, const std::string& path,
                        Document* doc) {
  doc->clear();
  ThreadParser& tp = thread_parser();
  XML_Parser parser = tp.start(doc);
  if (parser == nullptr) return out_of_memory(path);
  do {
    const size_t piece = std::min(data.size(), kMaxBufferPiece);
    const bool last = piece == data.size();
    if (XML_Parse(parser, data.data(), static_cast<int>(piece), last) !=
        XML_STATUS_OK) {
      return parse_failure(tp, parser, path);
    }
    data.remove_prefix(piece);
  } while (!data.empty());
  return Status();
}

}  // namespace annosift
