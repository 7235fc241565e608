// Reading and adding annotations, and small questions about nodes.
#pragma once

#include <optional>

#include "types/ast.h"
#include "types/error.h"

namespace fern {

// The node with `a` added in front of its annotations. An Arg is returned
// unchanged (the annotation is not recorded); Expr, Block, VarDecs,
// LocalFuns and DummyNode raise InvalidNode.
const Node* annotate_loc(const Node* n, const Loc& loc);
const Node* annotate_depth(const Node* n, int depth);
const Node* annotate_type(const Node* n, const Type* type);
const Node* annotate_index(const Node* n, int index);
const Node* annotate_label(const Node* n, Symbol label);

// The annotation list; Expr and Arg report their inner node's.
AnnList annof(const Node* n);

Loc locof(const Node* n);      // noloc when there is none
int depthof(const Node* n);    // these four print a line and raise
int indexof(const Node* n);    // InvalidNode when the annotation is missing
Symbol labelof(const Node* n);
const Type* type_of(const Node* n);

const Type* basetypeof(const Node* n);
bool is_array(const Node* n);

// The name of a declaration (GlobalDec, GlobalDef, FunDec, FunDef, Param,
// VarDec, Dim, and the loop variable of a For); InvalidNode otherwise.
Symbol nameof(const Node* n);

const Type* const_type(const ConstValue& c);
bool is_immediate_const(const ConstValue& c);

NodeList block_body(const Node* n);
const Node* last_if_return(const Node* n);  // null when there is none

}  // namespace fern
