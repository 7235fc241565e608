// Runs a linked program.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "io.h"
#include "program.h"

namespace fernvm {

// An error of the running program, located at an instruction.
struct RuntimeError : std::runtime_error {
  RuntimeError(const std::string& message, std::uint32_t at_pc, std::uint32_t in_function)
      : std::runtime_error(message), pc(at_pc), function(in_function) {}
  std::uint32_t pc;
  std::uint32_t function;
};

struct RunStats {
  std::uint64_t instructions = 0;
  std::uint32_t deepest = 0;  // call depth
};

// Runs every __init, then main; returns main's result (0 when it returns
// nothing). Throws RuntimeError or IoError.
std::int32_t run_program(const Program& program, Io& io, bool count, RunStats& stats);

}  // namespace fernvm
