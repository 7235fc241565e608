// The entry of every phase: a function from one representation to the next.
#pragma once

#include <memory>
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
namespace boolop { Ir phase(Ir ir); }

// The phases after type checking may take the program one top-level
// declaration at a time, in program order, each declaration through all of
// them before the next (so that it stays in the cache): an object per
// phase holds what the phase carries from one declaration to the next, and
// finish() does what it does once the last one is through.

namespace dimreduce {
Ir phase(Ir ir);
// The phase and boolop's after it, in one walk.
Ir phase_converting_booleans(Ir ir);
class ByDeclaration {
 public:
  // Adds the dimension integers to the whole program first; with
  // `convert_booleans`, does boolop's work too.
  ByDeclaration(tree::Tree& tree, tree::NodeId program, bool convert_booleans);
  ~ByDeclaration();
  void run(tree::NodeId decl);
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
}  // namespace dimreduce
namespace constprop {
Ir phase(Ir ir);
class ByDeclaration {
 public:
  explicit ByDeclaration(tree::Tree& tree);
  ~ByDeclaration();
  void run(tree::NodeId decl);
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
}  // namespace constprop
namespace unroll {
Ir phase(Ir ir);
class ByDeclaration {
 public:
  explicit ByDeclaration(tree::Tree& tree);
  ~ByDeclaration();
  // Whether the declaration has unrolled copies (which constant
  // propagation runs on again).
  bool run(tree::NodeId decl);
  void finish(tree::NodeId program);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
}  // namespace unroll
namespace index {
Ir phase(Ir ir);
class ByDeclaration {
 public:
  // Labels that clash are told apart with the help of every function's
  // label, which the program gives.
  ByDeclaration(tree::Tree& tree, tree::NodeId program);
  ~ByDeclaration();
  void run(tree::NodeId decl);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
}  // namespace index
namespace assemble { Ir phase(Ir ir); }
namespace peephole { Ir phase(Ir ir); }
namespace print { Ir phase(Ir ir); }
namespace output { Ir phase(Ir ir); }
}  // namespace fern
