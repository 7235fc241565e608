// The command line: fills the settings record, or ends the process with the
// usage text.
#pragma once

#include <string>
#include <vector>

namespace fern {

std::string usage_text(const std::string& program);

// What the arguments after the program path ask for; `Run` fills the
// settings record.
struct CommandLine {
  enum Outcome { Run, Help, Error } outcome;
  std::string error;  // the message of an Error
};
CommandLine read_command_line(const std::vector<std::string>& rest);

// Handles the arguments after the program path. Returns normally when the
// whole command line was accepted; exits for -h (0) and errors (1).
void parse_args(int argc, char** argv);

// The -v value: decimal, or 0x/0o/0b (either case) followed by digits of that
// base, with underscores after the first digit ignored; false for anything
// else and for values beyond a 32-bit int.
bool parse_verbosity(const std::string& text, int& out);

}  // namespace fern
