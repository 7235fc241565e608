// Fuzz target: the command line. The input is split at NUL bytes into the
// arguments after the program path; the whole input is also read as a
// verbosity value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "globals/args.h"
#include "main/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  fern::args = fern::Args{};
  const fern::CommandLine line = fern::read_command_line(words);
  if (line.outcome == fern::CommandLine::Error && line.error.empty()) __builtin_trap();
  int verbosity = 0;
  if (fern::parse_verbosity(text, verbosity) && verbosity < 0) __builtin_trap();
  return 0;
}
