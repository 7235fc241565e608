// fernvm: loads, links and runs assembly files.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuser.h"
#include "linker.h"
#include "machine.h"
#include "reader.h"
#include "types/error.h"
#include "util/io.h"

namespace {

constexpr int kLoadFailure = 2;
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

std::string load_error_text(const fernvm::LoadError& e) {
  if (e.file.empty()) return e.what();
  return e.file + ":" + std::to_string(e.line) + ": " + e.what();
}

std::vector<fernvm::Module> read_modules(const std::vector<std::string>& files) {
  std::vector<fernvm::Module> modules;
  for (const std::string& file : files) {
    if (file == "-") {
      modules.push_back(fernvm::read_module("<stdin>", fern::read_to_end(STDIN_FILENO, "<stdin>", 1 << 16)));
    } else {
      modules.push_back(fernvm::read_module(file, fern::read_file(file)));
    }
  }
  return modules;
}

std::string runtime_error_text(const fernvm::Program& p, const fernvm::RuntimeError& e) {
  return std::string("runtime error: ") + e.what() + " at " + p.files[p.code_module[e.pc]] + ":" +
         std::to_string(p.code_line[e.pc]) + " in " + p.functions[e.function].label;
}

void print_stats(const fernvm::RunStats& s) {
  std::fprintf(stderr, "fernvm: %llu instructions executed, deepest call depth %u\n",
               static_cast<unsigned long long>(s.instructions), s.deepest);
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
  }
  // Fused code runs faster, but --stats counts the instructions as written.
  if (!options.stats) fernvm::fuse(program);
  fernvm::Io io;
  fernvm::RunStats stats;
  int status = 0;
  try {
    status = static_cast<int>(static_cast<std::uint32_t>(fernvm::run_program(program, io, options.stats, stats)) % 256);
    io.flush();
  } catch (const fernvm::RuntimeError& e) {
    try {
      io.flush();
    } catch (const fernvm::IoError&) {
    }
    print_error(runtime_error_text(program, e));
    status = kRuntimeFailure;
  } catch (const fernvm::IoError& e) {
    print_error(std::string("runtime error: ") + e.what());
    status = kRuntimeFailure;
  }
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
      if (arg == "-" && ++stdin_uses > 1) return usage_error("standard input named twice");
      options.files.push_back(arg);
    }
  }
  if (options.files.empty()) return usage_error("no input files");
  return run(options);
}
