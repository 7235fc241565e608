// The entry of every phase: a function from one representation to the next.
#pragma once

#include <string>

#include "ir/ir.h"

namespace fern {

// The input of a tree phase: the flat tree, or InvalidInput naming the
// phase when the representation is another.
IrTree& tree_input(Ir& ir, const char* phase);

namespace load {
Ir phase(Ir ir);
void init();  // builds the preprocessor command at start-up
// The preprocessor's command for a text given on its standard input as if
// it were a file in `dir`: quoted includes are found there first, then
// where the load phase looks.
std::string preprocessor_command_in(const std::string& dir);
// A text that is not read from disk (an editor's unsaved buffer) through
// that command, failing as the load phase does; `name` is the display name.
IrFileContent preprocess_in(std::string name, const std::string& text, const std::string& dir);
}  // namespace load
namespace parse { Ir phase(Ir ir); }
namespace context { Ir phase(Ir ir); }
namespace desug { Ir phase(Ir ir); }
namespace typecheck { Ir phase(Ir ir); }
namespace dimreduce {
Ir phase(Ir ir);
// The phase and boolop's after it, in one walk.
Ir phase_converting_booleans(Ir ir);
}  // namespace dimreduce
namespace boolop { Ir phase(Ir ir); }
namespace constprop { Ir phase(Ir ir); }
namespace unroll { Ir phase(Ir ir); }
namespace index { Ir phase(Ir ir); }
namespace assemble { Ir phase(Ir ir); }
namespace peephole { Ir phase(Ir ir); }
namespace print { Ir phase(Ir ir); }
namespace output { Ir phase(Ir ir); }
}  // namespace fern
