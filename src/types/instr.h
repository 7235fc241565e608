// The instruction list of the stack machine.
#pragma once

namespace fern {

// Filled in together with code generation.
struct Instr {};

}  // namespace fern
