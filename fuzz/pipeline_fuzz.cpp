// Fuzz target: arbitrary bytes as a source file, through every phase from
// parsing to the written assembly, with optimisation on and off. A located
// error in the program, or an unterminated comment, is a normal outcome;
// anything else that escapes (an internal error, a crash, a sanitizer
// report) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "globals/args.h"
#include "globals/stack.h"
#include "main/pipeline.h"
#include "phases/parse/lexer.h"
#include "base/errors.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The fuzzer runs on an ordinary thread: nesting limits to match.
  fern::pipeline_stack_bytes = std::size_t{4} << 20;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool optimize : {true, false}) {
    fern::args = fern::Args{};
    fern::args.cpp = false;
    fern::args.optimize = optimize;
    fern::args.verbose = optimize ? 0 : 1;  // diagnostics are printed too
    fern::args.outfile = "/dev/null";
    try {
      fern::run_pipeline_on(fern::IrFileContent{"fuzz.fern", text});
    } catch (const fern::FatalError&) {
    } catch (const fern::ScanFailure&) {
    }
  }
  return 0;
}
