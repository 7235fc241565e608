// The fixed sequence of phases, with the -upto stop points and the dumps.
#pragma once

namespace fern {

// Runs the whole pipeline once with the settings record. Returns normally
// when it ends or stops at a -upto point; phases report failures by throwing.
void run_pipeline();

}  // namespace fern
