// The load phase: the source text from the named file or standard input,
// normally passed through the system C preprocessor.
#include <unistd.h>
#include "base/messages.h"

#include <climits>
#include <string>

#include "globals/args.h"
#include "phases/phases.h"
#include "diag/diagnostics.h"
#include "base/input.h"

namespace fern::load {
namespace {

constexpr std::size_t kChunk = 512;
const char* const kStdinName = "<stdin>";

// Drops trailing slashes and the last component; "." when nothing remains.
std::string dirname(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  path.resize(slash);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "/" : path;
}

// The directory of the running executable itself: argument zero is only
// the name that was typed, which a search through PATH does not resolve.
std::string executable_dir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return ".";
  return dirname(std::string(buf, static_cast<std::size_t>(n)));
}

std::string working_dir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
}

// Include paths: the working directory, then the compiler's own directory.
// Every path is quoted, so blanks and shell metacharacters stay literal.
const std::string& cpp_prefix() {
  static const std::string prefix = "cpp -nostdinc -C -traditional-cpp -I" + shell_quote(working_dir()) + " -I" +
                                    shell_quote(executable_dir());
  return prefix;
}

void log_preprocessor_started() { log_line(2, "Run C preprocessor"); }

// The preprocessor has printed its own messages; a failed run must not go
// on as if its text were complete.
std::string checked_output(CommandResult result) {
  if (result.signaled) {
    throw FatalError(Error::msg(message(Msg::PreprocessorSignal, {std::to_string(result.signal)})));
  }
  if (result.exit_status != 0) throw FatalError(Error::no_msg());
  return std::move(result.output);
}

std::string preprocess_file(const std::string& name) {
  return checked_output(run_shell(cpp_prefix() + " " + shell_quote(name), nullptr, log_preprocessor_started));
}

std::string preprocess_text(const std::string& text) {
  return checked_output(run_shell(cpp_prefix(), &text, log_preprocessor_started));
}

std::string read_stdin() { return read_to_end(STDIN_FILENO, kStdinName, kChunk); }

}  // namespace

void init() { cpp_prefix(); }

std::string preprocessor_command_in(const std::string& dir) { return "cd " + shell_quote(dir) + " && " + cpp_prefix(); }

IrFileContent preprocess_in(std::string name, const std::string& text, const std::string& dir) {
  return IrFileContent{std::move(name), checked_output(run_shell(preprocessor_command_in(dir), &text, log_preprocessor_started))};
}

Ir phase(Ir ir) {
  if (!std::holds_alternative<IrEmpty>(ir)) throw InvalidInput("load");
  if (args.infile) {
    const std::string& name = *args.infile;
    return IrFileContent{name, args.cpp ? preprocess_file(name) : read_file(name)};
  }
  std::string text = read_stdin();
  return IrFileContent{kStdinName, args.cpp ? preprocess_text(text) : std::move(text)};
}

}  // namespace fern::load
