/*
 * Turns the arguments after the program path into the settings record. handle walks them left to
 * right and writes each option into args as it meets it, signalling -h or a usage problem by
 * throwing. read_command_line turns those throws into a CommandLine outcome. parse_args prints the
 * usage text and exits for anything but Run. An error part way through leaves the options before
 * it already set in args.
 */
#include "main/cli.h"
#include "base/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "globals/args.h"
#include "main/pipeline.h"
#include "output/sink.h"

namespace fern {
namespace {

// Carries the message of the first rejected argument up to read_command_line, which catches it by
// this type alone.
class UsageError {
 public:
  explicit UsageError(std::string text) : message(std::move(text)) {}
  std::string message;
};

bool is_option(const std::string& a) { return !a.empty() && a[0] == '-'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is at least every base parse_verbosity accepts (2, 8, 10, 16), so any character that is
  // neither a digit nor a letter fails its d >= base test.
  return 99;
}

struct HelpRequested {};

// Processes the arguments left to right; the first error or -h ends it.
void handle(const std::vector<std::string>& rest) {
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    // Consumes the next argument as the option's value; an argument starting with '-' counts as
    // the next option, so "-o -x" reports a missing argument for -o.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= rest.size() || is_option(rest[i + 1]))
        throw UsageError(message(Msg::MissingArgument, {a}));
      return rest[++i];
    };
    if (a == "-h") {
      throw HelpRequested{};
    } else if (a == "-nocpp") {
      args.cpp = false;
    } else if (a == "-noopt") {
      args.optimize = false;
    } else if (a == "-o") {
      args.outfile = value();
    } else if (a == "-upto") {
      args.endphase = value();
    } else if (a == "-v") {
      if (!parse_verbosity(value(), args.verbose)) throw UsageError(message(Msg::InvalidVerbosity));
    } else if (is_option(a)) {
      throw UsageError(message(Msg::UnknownOption, {a}));
    } else if (args.infile) {
      throw UsageError(message(Msg::MultipleInputs));
    } else {
      args.infile = a;
    }
  }
}

}  // namespace

std::string usage_text(const std::string& program) {
  std::string text = "Usage: " + program +
                     " [-h] [-o <file>] [-v <verbosity>] [-nocpp] [-noopt] [-upto <phase>] [<file>]\n"
                     "-h            Display this help message\n"
                     "-o <file>     Optional output file (defaults to stdout)\n"
                     "-v <num>      Set verbosity: 0: nothing, 1: errors (default), 2: intermediate, 3: debug\n"
                     "-nocpp        Disable C preprocessor\n"
                     "-noopt        Disable optimization phases (constprop, unroll, peephole)\n"
                     "-upto <phase> Stop after the specified phase, and print the intermediate\n"
                     "              representation to stderr.\n"
                     "              Possible options are (in order of execution):\n";
  for (const StopPoint& stop : stop_points()) {
    std::string name(stop.name);
    // Pads stop names to 10 characters so the descriptions line up; longer names are kept whole.
    name.resize(std::max<std::size_t>(name.size(), 10), ' ');
    text += "                " + name + ": " + std::string(stop.description) + "\n";
  }
  return text + "<file>        Optional input file (default is to read from stdin)\n";
}

bool parse_verbosity(const std::string& text, int& out) {
  int base = 10;
  std::size_t i = 0;
  // A base prefix needs a leading 0 and a second character; "0x" alone sets the base but leaves no
  // digit, so it is rejected below.
  if (text.size() >= 2 && text[0] == '0') {
    switch (text[1]) {
      case 'x': case 'X': base = 16; i = 2; break;
      case 'o': case 'O': base = 8; i = 2; break;
      case 'b': case 'B': base = 2; i = 2; break;
      default: break;
    }
  }
  constexpr long long kMax = std::numeric_limits<int>::max();
  long long value = 0;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Underscores are skipped only after a digit: "1_000" gives 1000, while "_1" fails, since '_'
    // has digit value 99.
    if (c == '_' && any_digit) continue;
    int d = digit_value(c);
    if (d >= base) return false;
    value = value * base + d;
    // Tested after each digit, so the long long never exceeds kMax * 16 + 15 before the check;
    // "2147483648" is rejected.
    if (value > kMax) return false;
    any_digit = true;
  }
  if (!any_digit) return false;
  out = static_cast<int>(value);
  return true;
}

CommandLine read_command_line(const std::vector<std::string>& rest) {
  try {
    handle(rest);
    return {CommandLine::Run, {}};
  } catch (const HelpRequested&) {
    return {CommandLine::Help, {}};
  } catch (const UsageError& e) {
    return {CommandLine::Error, e.message};
  }
}

void parse_args(int argc, char** argv) {
  // argv[0] names the program in the usage text; a missing one falls back to "fernc".
  std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "fernc";
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) rest.emplace_back(argv[i]);
  const CommandLine line = read_command_line(rest);
  // Help goes to standard error with exit status 0; an error prints its message, then the usage
  // text, and exits with 1.
  if (line.outcome == CommandLine::Help) {
    write_stderr(usage_text(program));
    std::exit(0);
  }
  if (line.outcome == CommandLine::Error) {
    write_stderr(line.error + "\n" + usage_text(program));
    std::exit(1);
  }
}

}  // namespace fern
