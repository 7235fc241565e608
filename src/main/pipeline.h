// The fixed sequence of phases, with the -upto stop points and the dumps.
#pragma once

#include "types/ir.h"

namespace fern {

// Runs the whole pipeline once with the settings record. Returns normally
// when it ends or stops at a -upto point; phases report failures by throwing.
void run_pipeline();

// The same from the parse phase on, with source text already loaded.
void run_pipeline_on(Ir source);

// Called after each step that ran, with its name: the phases, and
// "compact" after the tree is copied without its garbage. For profiling.
using PhaseObserver = void (*)(const char* step);
void observe_phases(PhaseObserver observer);

}  // namespace fern
