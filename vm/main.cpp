// fernvm: loads, links and runs assembly files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuser.h"
#include "linker.h"
#include "machine.h"
#include "reader.h"
#include "base/errors.h"

namespace {

// Exit status when the program never starts: bad arguments, files that cannot be read or linked,
// or memory running out while loading, linking or fusing.
constexpr int kLoadFailure = 2;
// Exit status when the running program fails. A program that returns normally exits with main's
// result modulo 256, so that status can also be 2 or 3.
constexpr int kRuntimeFailure = 3;

const char* const kUsage =
    "Usage: fernvm [--stats] FILE...\n"
    "Loads the assembly files (- is standard input), links them and runs main.\n"
    "--stats  Print the number of instructions executed and the deepest call depth\n";

struct Options {
  bool stats = false;
  std::vector<std::string> files;
};

void print_error(const std::string& text) { std::fprintf(stderr, "fernvm: %s\n", text.c_str()); }

int usage_error(const std::string& message) {
  print_error(message);
  std::fputs(kUsage, stderr);
  return kLoadFailure;
}

// A LoadError with no file gives only its message. Otherwise it reads "file:line: message", as in
// "a.s:12: line longer than 1048576 bytes".
std::string load_error_text(const fernvm::LoadError& e) {
  if (e.file.empty()) return e.what();
  return e.file + ":" + std::to_string(e.line) + ": " + e.what();
}

// No line of assembly comes near this; a longer one (the file /dev/zero,
// say) is refused before it can take all memory.
constexpr std::size_t kMaxLine = std::size_t{1} << 20;

// Reads a module's text to its end, refusing a line longer than kMaxLine.
// `file` names the module in messages, `what` the source in system errors.
std::string read_source(int fd, const std::string& file, const std::string& what) {
  // `line` counts the newlines seen so far plus one, so it numbers the line still open, which
  // starts at `line_start`. The length test runs once per 64 KiB chunk, on that open line. A file
  // with no newline is therefore refused on the 17th read, when it passes 1 MiB, rather than read
  // to its end.
  std::string text;
  std::size_t line_start = 0;  // of the line being read
  std::uint32_t line = 1;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fern::SystemError(what, errno);
    // End of input. The last chunk was already checked on the previous pass.
    if (n == 0) return text;
    const std::size_t old_size = text.size();
    text.append(buf, static_cast<std::size_t>(n));
    for (std::size_t i = old_size; i < text.size(); ++i) {
      if (text[i] != '\n') continue;
      line_start = i + 1;
      ++line;
    }
    if (text.size() - line_start > kMaxLine)
      throw fernvm::LoadError(file, line, "line longer than " + std::to_string(kMaxLine) + " bytes");
  }
}

std::string read_source_file(const std::string& name) {
  // O_CLOEXEC keeps the descriptor from leaking into child processes. O_NOCTTY stops a terminal
  // device from becoming the controlling terminal.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw fern::SystemError(name, errno);
  // Closes the descriptor on every way out of this function, including when read_source throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return read_source(fd, name, name);
}

// Modules keep the command-line order. The first file that fails throws and stops the reading.
std::vector<fernvm::Module> read_modules(const std::vector<std::string>& files) {
  std::vector<fernvm::Module> modules;
  for (const std::string& file : files) {
    if (file == "-") {
      modules.push_back(fernvm::read_module("<stdin>", read_source(STDIN_FILENO, "<stdin>", "<stdin>")));
    } else {
      modules.push_back(fernvm::read_module(file, read_source_file(file)));
    }
  }
  return modules;
}

// Memory running out is reported like any other failure, in one line.
constexpr const char* kOutOfMemory = "out of memory";

// The pc indexes the program's per-instruction module and line tables, and the function index its
// function list, giving e.g. "runtime error: MSG at a.s:7 in main".
std::string runtime_error_text(const fernvm::Program& p, const fernvm::RuntimeError& e) {
  return std::string("runtime error: ") + e.what() + " at " + p.files[p.code_module[e.pc]] + ":" +
         std::to_string(p.code_line[e.pc]) + " in " + p.functions[e.function].label;
}

void print_stats(const fernvm::RunStats& s) {
  std::fprintf(stderr, "fernvm: %llu instructions executed, deepest call depth %u\n",
               static_cast<unsigned long long>(s.instructions), s.deepest);
}

// What the program printed before it failed, as far as it can be written.
void flush_quietly(fernvm::Io& io) {
  // Swallows IoError so the failure that led here is the one reported.
  try {
    io.flush();
  } catch (const fernvm::IoError&) {
  }
}

int run(const Options& options) {
  fernvm::Program program;
  try {
    program = fernvm::link(read_modules(options.files));
  } catch (const fernvm::LoadError& e) {
    print_error(load_error_text(e));
    return kLoadFailure;
  } catch (const fern::SystemError& e) {
    print_error(e.what());
    return kLoadFailure;
  } catch (const std::bad_alloc&) {
    print_error(kOutOfMemory);
    return kLoadFailure;
  } catch (const std::length_error&) {
    print_error(kOutOfMemory);
    return kLoadFailure;
  }
  // Fused code runs faster, but --stats counts the instructions as written.
  try {
    // Fusing rewrites the program in place, so it runs only when instructions are not being
    // counted.
    if (!options.stats) fernvm::fuse(program);
  } catch (const std::bad_alloc&) {
    print_error(kOutOfMemory);
    return kLoadFailure;
  }
  fernvm::Io io;
  fernvm::RunStats stats;
  int status = 0;
  try {
    // Going through unsigned makes the modulo wrap negatives: -1 becomes 4294967295, and
    // 4294967295 % 256 gives exit status 255.
    status = static_cast<int>(static_cast<std::uint32_t>(fernvm::run_program(program, io, options.stats, stats)) % 256);
    // Inside the try, so a failed final flush becomes a runtime failure.
    io.flush();
  } catch (const fernvm::RuntimeError& e) {
    flush_quietly(io);
    print_error(runtime_error_text(program, e));
    status = kRuntimeFailure;
  } catch (const fernvm::IoError& e) {
    // No flush here, since writing the output is what failed.
    print_error(std::string("runtime error: ") + e.what());
    status = kRuntimeFailure;
  } catch (const std::bad_alloc&) {
    flush_quietly(io);
    print_error(std::string("runtime error: ") + kOutOfMemory);
    status = kRuntimeFailure;
  } catch (const std::length_error&) {
    flush_quietly(io);
    print_error(std::string("runtime error: ") + kOutOfMemory);
    status = kRuntimeFailure;
  }
  // Printed on every path that reaches here, including runtime failures.
  if (options.stats) print_stats(stats);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool only_files = false;
  int stdin_uses = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After "--", every argument, even "-h" or "-x", is a file name.
    if (!only_files && arg == "--") {
      only_files = true;
    } else if (!only_files && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!only_files && arg == "--stats") {
      options.stats = true;
    } else if (!only_files && arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option \"" + arg + "\"");
    } else {
      // Standard input can be read to its end only once.
      if (arg == "-" && ++stdin_uses > 1) return usage_error("standard input named twice");
      options.files.push_back(arg);
    }
  }
  if (options.files.empty()) return usage_error("no input files");
  try {
    return run(options);
  } catch (const std::bad_alloc&) {
    print_error(kOutOfMemory);
    return kLoadFailure;
  }
}
