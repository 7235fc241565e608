// Code generation one top-level declaration at a time, for a pipeline
// that prints each declaration's code as soon as it is made.
#pragma once

#include <functional>

#include "ir/instr.h"
#include "tree/tree.h"

namespace fern::assemble {

// Appends the code of each top-level declaration of the program to `out`,
// in program order, and calls declaration_done() after each (which may
// take the code out of `out`); last come the definitions of the constant
// table. The code and its labels are those of the whole program's. The
// tree gains one node before the first declaration's code and is not
// changed afterwards: declaration_done() may hand the code to a thread that
// reads the tree while the next declaration's code is made.
//
// Lines that are only a comment are left out when nothing would print
// them (the optimiser drops every comment, and -v 0 prints none): about
// one line in eight is such.
enum class CommentLines { Made, LeftOut };
void generate(tree::Tree& tree, tree::NodeId program, InstrList& out, const std::function<void()>& declaration_done,
              CommentLines comment_lines = CommentLines::Made);

}  // namespace fern::assemble
