// The settings of the run, read from the command line before the pipeline
// starts and read-only afterwards.
#pragma once

#include <optional>
#include <string>

namespace fern {

struct Args {
  std::optional<std::string> infile;   // absent: standard input
  std::optional<std::string> outfile;  // absent: standard output
  int verbose = 1;
  bool cpp = true;
  bool optimize = true;
  std::string endphase;  // "" never names a phase
};

extern Args args;

}  // namespace fern
