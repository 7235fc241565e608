// The fixed sequence of phases, with the -upto stop points and the dumps.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ir/ir.h"

namespace fern {

// Runs the whole pipeline once with the settings record. Returns normally
// when it ends or stops at a -upto point; phases report failures by throwing.
void run_pipeline();

// The same from the parse phase on, with source text already loaded.
void run_pipeline_on(Ir source);

// run_pipeline_on without the step that writes the program: a run for its
// diagnostics only, for tools that compile in process (the language
// server). Nothing is written but diagnostics on standard error.
void check_pipeline_on(Ir source);

// The -upto stop points in order, each with the description the usage
// text gives it.
struct StopPoint {
  std::string_view name;
  std::string_view description;
};
std::vector<StopPoint> stop_points();

// Called after each step that ran, with its name and the memory that the
// representation it made holds (the tree's arrays and tables, the
// instructions). For profiling.
using PhaseObserver = void (*)(const char* step, std::size_t representation_bytes);
void observe_phases(PhaseObserver observer);

// Called after each step that ran, with the representation it made. For
// tools that read what the compiler made (the playground's map from the
// assembly to the source).
using RepresentationObserver = void (*)(const char* step, const Ir& representation);
void observe_representations(RepresentationObserver observer);

}  // namespace fern
