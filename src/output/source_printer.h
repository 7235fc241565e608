// The source printer: trees back to text in the style of the source
// language, for dumps, diagnostics and assembly comments.
#pragma once

#include <cstdio>
#include <string>

#include "tree/tree.h"

namespace fern {

std::string node2str(const tree::Tree& tree, tree::NodeId n);
// The text of n cut after `limit` characters, with "..." after a cut; the
// time it takes depends on the limit, not on the size of the tree.
std::string node2str_limited(const tree::Tree& tree, tree::NodeId n, std::size_t limit);
std::string type2str(const tree::Tree& tree, tree::TypeId t);
std::string const2str(const ConstValue& c);

// Writes the text of n to a stream in pieces, so that a large tree is never
// held as one string.
void print_node(std::FILE* out, const tree::Tree& tree, tree::NodeId n);

}  // namespace fern
