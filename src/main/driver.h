// The whole compiler behind main(): reads the command line, runs the
// pipeline and returns the exit status.
#pragma once

namespace fern {

int run_compiler(int argc, char** argv);

}  // namespace fern
