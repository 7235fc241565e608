// The source printer: trees back to text in the style of the source language,
// for dumps, diagnostics and assembly comments.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "output/source_printer.h"
#include "types/ast.h"

namespace fern {

std::string node2str(const Node* n);
// The text of n cut after `limit` characters, with "..." after a cut; the
// time it takes depends on the limit, not on the size of the tree.
std::string node2str_limited(const Node* n, std::size_t limit);
std::string type2str(const Type* t);
std::string concat(std::string_view sep, const NodeList& nodes);

// Writes the text of n to a stream in pieces, so that a large tree is never
// held as one string.
void print_node(std::FILE* out, const Node* n);

}  // namespace fern
