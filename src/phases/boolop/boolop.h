// Boolean operation conversion, one node at a time: for a phase that walks
// the whole tree anyway and converts as it goes (see phase() for the walk
// of its own).
#pragma once

#include "tree/tree.h"

namespace fern::boolop {

// n converted, when it is a Binop or a TypeCast whose operands are
// converted already: the node itself rewritten in place, or the operand
// of a cast that is dropped. Any other node is returned as it is.
tree::NodeId convert_operation(tree::Tree& tree, tree::NodeId n);

}  // namespace fern::boolop
