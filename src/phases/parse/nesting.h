// The nesting budget, in one place: the parser enforces it, and the driver
// and the language server run the pipeline on a stack of
// kPipelineStackBytes, which the budget fills.
#pragma once

#include <cstddef>

namespace fern {

// How deep a program may nest. Every phase after parsing walks the tree
// recursively, so the parser rejects a deeper program ("nesting too deep")
// instead of letting a later phase exhaust its stack. The limit is a budget of stack in units
// of what one level of a simple expression costs the phases: a statement
// inside another costs kStatementUnits, an operator, cast, index or call
// inside another costs by how much code the phases make of it.
struct NestingLimits {
  int units;      // nested statements and expressions together
  int functions;  // function definitions inside each other
};

inline constexpr int kStatementUnits = 8;

// Labels of nested functions join the names of all enclosing functions, so
// the output grows with the square of this depth.
inline constexpr int kMaxFunctionNesting = 5000;

// Stack that the whole pipeline uses per unit of nesting, with room to
// spare: the deepest walk (type checking, then code generation, of a chain
// of operators) measured about 1.3 KiB per unit. The sanitizers' frames are
// several times larger.
#if defined(__SANITIZE_ADDRESS__)
#define FERN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERN_ASAN 1
#endif
#endif
#ifdef FERN_ASAN
inline constexpr std::size_t kStackPerUnit = 8 * 1024;
#else
inline constexpr std::size_t kStackPerUnit = 2 * 1024;
#endif

// The compiler's nesting budget, whatever the environment: 2,097,152 units
// (a quarter of that in a sanitizer build). A build for a smaller stack
// sets FERN_NESTING_UNITS.
#ifndef FERN_NESTING_UNITS
#ifdef FERN_ASAN
#define FERN_NESTING_UNITS 524288
#else
#define FERN_NESTING_UNITS 2097152
#endif
#endif
inline constexpr std::size_t kNestingUnits = FERN_NESTING_UNITS;

// The stack the compiler runs its pipeline on: room for the whole budget.
inline constexpr std::size_t kPipelineStackBytes = kNestingUnits * kStackPerUnit;

// The limits for phases running on a stack of the given size; on
// kPipelineStackBytes, the whole budget.
NestingLimits nesting_limits(std::size_t stack_bytes);

}  // namespace fern
