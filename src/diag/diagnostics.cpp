#include "diag/diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "globals/args.h"
#include "output/source_printer.h"
#include "tree/annot.h"
#include "output/sink.h"
#include "base/strings.h"

namespace fern {
namespace {

// The text of a source file, read once on the first diagnostic that needs
// it, with its line starts found as far as diagnostics have asked.
class SourceText {
 public:
  explicit SourceText(std::string text) : text_(std::move(text)) { starts_.push_back(0); }

  // Line n (1-based) without its line break; false past the end of the file.
  bool line(std::size_t n, std::string_view& out) {
    while (starts_.size() < n && scan_next()) {}
    if (n == 0 || starts_.size() < n) return false;
    std::size_t start = starts_[n - 1];
    if (start >= text_.size()) return false;  // nothing after the last break
    std::size_t end = start;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    out = std::string_view(text_).substr(start, end - start);
    return true;
  }

 private:
  // Finds the start of the line after the last one known. Line breaks are
  // those of the scanner: "\n", "\r" and "\r\n".
  bool scan_next() {
    std::size_t pos = starts_.back();
    while (pos < text_.size() && text_[pos] != '\n' && text_[pos] != '\r') ++pos;
    if (pos >= text_.size()) return false;
    if (text_[pos] == '\r' && pos + 1 < text_.size() && text_[pos + 1] == '\n') ++pos;
    starts_.push_back(pos + 1);
    return true;
  }

  std::string text_;
  std::vector<std::size_t> starts_;
};

// Reads a regular file whole; anything else (gone, unreadable, a FIFO or a
// terminal) gives nothing, so that an excerpt never blocks.
std::unique_ptr<SourceText> read_source(Symbol file) {
  std::string name(file.str());
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!ok) return nullptr;
  return std::make_unique<SourceText>(std::move(text));
}

SourceText* source_of(Symbol file) {
  static auto* cache = new std::unordered_map<std::uint32_t, std::unique_ptr<SourceText>>;
  auto it = cache->find(file.id());
  if (it == cache->end()) it = cache->emplace(file.id(), read_source(file)).first;
  return it->second.get();
}

std::string heading(const Loc& loc) {
  std::string lines = loc.first_line == loc.last_line
                          ? "line " + std::to_string(loc.first_line)
                          : "lines " + std::to_string(loc.first_line) + "-" + std::to_string(loc.last_line);
  std::string chars = loc.first_col == loc.last_col && loc.first_line == loc.last_line
                          ? "character " + std::to_string(loc.first_col)
                          : "characters " + std::to_string(loc.first_col) + "-" + std::to_string(loc.last_col);
  return "File \"" + std::string(loc.file.str()) + "\", " + lines + ", " + chars + ":\n";
}

}  // namespace

void prerr_loc(const Loc& loc) {
  SourceText* src = source_of(loc.file);
  if (src == nullptr) return;
  std::string out;
  // Lines before the first one of the file read as the first.
  std::int64_t first_in_file = std::max<std::int64_t>(loc.first_line, 1);
  for (std::int64_t l = loc.first_line; l <= loc.last_line; ++l) {
    std::string_view line;
    if (!src->line(static_cast<std::size_t>(first_in_file + (l - loc.first_line)), line)) break;
    auto len = static_cast<std::int64_t>(line.size());
    std::int64_t sc = l == loc.first_line ? loc.first_col : 1;
    std::int64_t ec = l == loc.last_line ? loc.last_col : len;
    if (len == 0) continue;
    out += retab(line);
    out += '\n';
    out += indent(count_tabs(line, static_cast<std::size_t>(std::max<std::int64_t>(ec, 0))));
    if (sc > 1) out.append(static_cast<std::size_t>(sc - 1), ' ');
    if (ec >= sc) out.append(static_cast<std::size_t>(ec - sc + 1), '^');
    out += '\n';
  }
  write_stderr(out);
}

void prerr_loc_msg(const Loc& loc, std::string_view message) {
  if (args.verbose < 1) return;
  std::string out;
  if (!loc.is_none()) out += heading(loc);
  out += message;
  out += '\n';
  write_stderr(out);
  if (!loc.is_none()) prerr_loc(loc);
}

void print_error(const Error& e) {
  switch (e.kind) {
    case Error::Kind::NoMsg: return;
    case Error::Kind::Msg: write_stderr("Error: " + e.text + "\n"); return;
    case Error::Kind::LocMsg: prerr_loc_msg(e.loc, "Error: " + e.text); return;
  }
}

Error node_msg(const tree::Tree& tree, tree::NodeId n, std::string text) {
  const Loc loc = tree::locof(tree, n);
  if (loc.is_none()) text += "\nnode: " + node2str(tree, n);
  return Error::loc_msg(loc, std::move(text));
}

void quit_on_error(const ErrorList& errors) {
  if (errors.empty()) return;
  for (const Error& e : errors) print_error(e);
  throw FatalError(Error::no_msg());
}

void log_plain_line(int level, std::string_view text) {
  if (args.verbose >= level) write_stderr(std::string(text) + "\n");
}

void log_line(int level, std::string_view text) {
  if (args.verbose >= level) write_stderr("  " + std::string(text) + "\n");
}

}  // namespace fern
