// Replaces common instruction sequences of checked code by fused forms
// that do the same work in one dispatch.
#pragma once

#include "program.h"

namespace fernvm {

void fuse(Program& program);

}  // namespace fernvm
