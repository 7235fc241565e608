// Desugaring: rewrites the analysed tree into the smaller language that type
// checking and the later phases rely on. Afterwards no declaration carries an
// initial value, every dimension of a defined array is a named integer
// variable, every defined array is allocated explicitly, whole-array
// assignments and counted loops are expanded (expand.cpp), every function
// body starts with one group declaring all its locals, and all global
// initialisation runs in the generated exported function "__init".
//
// The phase is a fixed sequence of passes over the whole program, each in
// place. A pass rewrites the node kinds it is about and hands every other
// kind to the generic traversal; a pass that replaces one statement by
// several puts a Block in its place, which the traversal splices into the
// enclosing list. Passes that draw fresh names run over the whole program
// one after the other, so that the names are numbered pass by pass; the
// rewrites that draw none share a walk with the pass before them, or run
// one function at a time.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/messages.h"
#include "phases/desug/expand.h"
#include "phases/parse/parse.h"
#include "phases/phases.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "base/errors.h"
#include "diag/diagnostics.h"
#include "base/names.h"

namespace fern::desug {
namespace {

#include "tree/tree_names.def"

NodeId block_of(Tree& tree, std::span<const NodeId> items) { return tree.add(Block{.items = tree.add_list(items)}); }

// The items of a list of statements, to build another from.
std::vector<NodeId> items_of(const Tree& tree, ListId list) {
  const auto items = tree.items(list);
  return {items.begin(), items.end()};
}

template <class K> bool is_array_definition(const Tree& tree, const K& decl) {
  return tree.type(decl.type).kind == TypeKind::ArrayDims;
}

// Calls f on the node when it is a VarDec or a GlobalDef, with its record.
template <class F> bool on_definition(Tree& tree, NodeId n, F f) {
  if (tree.is<VarDec>(n)) {
    f(tree.get<VarDec>(n));
    return true;
  }
  if (tree.is<GlobalDef>(n)) {
    f(tree.get<GlobalDef>(n));
    return true;
  }
  return false;
}

using tree::run_statement_pass;
using tree::statement_pass;

// One of the rewrites below, applied to the tree.
struct TreeRewrite {
  Tree& tree;
  NodeId (*rewrite)(Tree&, NodeId);
  NodeId operator()(NodeId n) const { return rewrite(tree, n); }
};

// A rewrite of functions whose result is flat: it runs a statement pass
// of its own over the function it returns, or builds it from flat lists.
struct FunctionPass : TreeRewrite {
  static constexpr bool kLeavesFlat = true;
};

bool starts_with_groups(const Tree& tree, NodeId body);

template <class Rewrite> void definitions_of_function(Tree& tree, NodeId fun, Rewrite& rewrite);

// The definitions of a list rewritten in order, the functions among them
// entered; the Blocks the rewrites return spliced into the list.
template <class Rewrite> ListId rewrite_definitions(Tree& tree, ListId list, Rewrite& rewrite) {
  for (std::size_t i = 0; i < tree.size(list); ++i) {
    const NodeId item = tree.items(list)[i];
    if (tree.is<FunDef>(item)) {
      definitions_of_function(tree, item, rewrite);
    } else if (tree.is<VarDec>(item) || tree.is<GlobalDef>(item)) {
      if (const NodeId r = rewrite(item); r != kNoNode) tree.items(list)[i] = r;
    }
  }
  return tree::spliced_list(tree, list);
}

// A function's definitions stand in the group at the start of its body,
// its local functions in the group after it.
template <class Rewrite> void definitions_of_function(Tree& tree, NodeId fun, Rewrite& rewrite) {
  const NodeId body = tree.get<FunDef>(fun).body;
  if (!starts_with_groups(tree, body)) {
    statement_pass(tree, fun, rewrite);
    return;
  }
  const NodeId decls = tree.items(tree.get<Block>(body).items)[0];
  const NodeId funs = tree.items(tree.get<Block>(body).items)[1];
  const ListId decl_items = rewrite_definitions(tree, tree.get<VarDecs>(decls).items, rewrite);
  tree.get<VarDecs>(decls).items = decl_items;
  const ListId fun_items = rewrite_definitions(tree, tree.get<LocalFuns>(funs).items, rewrite);
  tree.get<LocalFuns>(funs).items = fun_items;
}

// A pass over the definitions of variables and arrays only, in the order
// of a statement pass. Until loops are expanded, the grammar allows
// definitions in the program's list and in the group at the start of a
// function body only, so the statements need no walk.
template <class Rewrite> void run_definition_pass(Tree& tree, NodeId program, Rewrite rewrite) {
  const ListId decls = rewrite_definitions(tree, tree.get<Program>(program).decls, rewrite);
  tree.get<Program>(program).decls = decls;
  tree.spliced();
}

// ---------------------------------------------------------------- depths

// Every declaration and use has the depth of the function definitions
// around it, as context analysis gives it. What the passes make takes the
// depth of the node it stands for or beside as it is made (take_depth) and
// refers to the declarations as they now are; a subtree that gets a depth
// it did not have before is walked here: the size expressions of arrays,
// which had none, and what moves into "__init", one level deeper than it
// was.
class Depths {
 public:
  Depths(Tree& tree, int depth) : tree_(tree), depth_(depth) {}

  void walk(NodeId n) {
    switch (tree_.kind(n)) {
      case NodeKind::FunDef:
        set_depth(n);
        ++depth_;  // parameters and body lie one function deeper
        walk_children(n);
        --depth_;
        return;
      case NodeKind::GlobalDef:
      case NodeKind::VarDec:
      case NodeKind::For:
      case NodeKind::FunUse:
      case NodeKind::Allocate:
      case NodeKind::VarUse:
      case NodeKind::VarLet: set_depth(n); break;
      default: break;
    }
    walk_children(n);
  }

 private:
  void walk_children(NodeId n) { tree::for_each_child(tree_, n, [this](NodeId child) { walk(child); }); }
  void set_depth(NodeId n) { tree_.set_depth(n, depth_); }

  Tree& tree_;
  int depth_;
};

// ---------------------------------------------------------------- dimension variables

// An exported array's dimensions get the names that a program importing the
// array computes for them; all others get fresh names. A local array's
// dimensions are locals, a global array's are globals exported along with
// it.
Symbol dimension_name(const VarDec& array, std::size_t) { return Symbol::intern(fresh_const(array.name.str())); }
Symbol dimension_name(const GlobalDef& array, std::size_t i) {
  if (array.exported) return Symbol::intern(generate_array_dim(array.name.str(), static_cast<long long>(i)));
  return Symbol::intern(fresh_const(array.name.str()));
}

NodeId dimension_decl(Tree& tree, const VarDec&, Symbol name, NodeId size) {
  return tree.add(VarDec{.type = tree::kIntType, .name = name, .init = size});
}
NodeId dimension_decl(Tree& tree, const GlobalDef& array, Symbol name, NodeId size) {
  return tree.add(GlobalDef{.exported = array.exported, .type = tree::kIntType, .name = name, .init = size});
}

// A dimension variable lies beside its array, and so do the uses in its
// size, which context analysis left without depths.
void dimension_depths(Tree& tree, NodeId variable, NodeId array, NodeId size) {
  take_depth(tree, variable, array);
  if (const auto depth = tree.depth(array)) Depths(tree, *depth).walk(size);
}

// Replaces each size expression of an array definition by a dimension
// variable initialised with it, declared in front of the array.
NodeId move_array_dims(Tree& tree, NodeId n) {
  NodeId out = kNoNode;
  on_definition(tree, n, [&](auto& array) {
    if (!is_array_definition(tree, array)) return;
    using K = std::remove_reference_t<decltype(array)>;
    const ListId sizes = tree.type(array.type).dims;
    const TypeId base = tree.type(array.type).base;
    if (tree.size(sizes) == 0) throw FatalError(node_msg(tree, n, message(Msg::NoDimension)));
    std::vector<NodeId> decls;
    std::vector<NodeId> dims;
    for (std::size_t i = 0; i < tree.size(sizes); ++i) {
      const K& current = tree.get<K>(n);
      const Symbol name = dimension_name(current, i);
      const NodeId size = tree.items(sizes)[i];
      const NodeId variable = dimension_decl(tree, current, name, size);
      dimension_depths(tree, variable, n, size);
      decls.push_back(variable);
      dims.push_back(tree.add_like(Dim{.name = name}, size));
      tree.set_variable_of(dims.back(), variable);
    }
    const TypeId type = tree.array_dims_type(base, tree.add_list(dims));
    tree.get<K>(n).type = type;
    decls.push_back(n);
    out = block_of(tree, decls);
  });
  return out;
}

// ---------------------------------------------------------------- scalar initial values of arrays

// An array initialised with one scalar gets it from a temporary, so that the
// expression is evaluated once, before the array exists, and not once per
// element. For a global array the temporary is a local of "__init", where
// its initialisation ends up. Returns the temporary, to stand in front of
// the array; kNoNode for any other definition.
NodeId scalar_temporary(Tree& tree, NodeId n) {
  NodeId temporary = kNoNode;
  on_definition(tree, n, [&](auto& array) {
    if (!is_array_definition(tree, array) || array.init == kNoNode || tree.is<ArrayConst>(array.init)) return;
    using K = std::remove_reference_t<decltype(array)>;
    const NodeId value = array.init;
    const VarDec temporary_fields{
        .type = tree.type(array.type).base, .name = Symbol::intern(fresh_const("scalar")), .init = value};
    temporary = tree.add_like(temporary_fields, n);
    const NodeId from_temporary = tree.add_like(VarUse{.dec = temporary}, value);
    take_depth(tree, from_temporary, n);
    tree.get<K>(n).init = from_temporary;
  });
  return temporary;
}

// ---------------------------------------------------------------- initial values

// The assignment of a definition's initial value, which the definition
// gives up; kNoNode when it has none. The assignment takes the
// declaration's location and depth, so that it is located where the
// initialisation was written.
NodeId init_assignment(Tree& tree, NodeId n) {
  NodeId let = kNoNode;
  on_definition(tree, n, [&](auto& decl) {
    if (decl.init == kNoNode) return;
    const NodeId value = decl.init;
    decl.init = kNoNode;
    let = tree.add_like(VarLet{.dec = n, .value = value}, n);
  });
  return let;
}

NodeId split_init(Tree& tree, NodeId n) {
  const NodeId let = init_assignment(tree, n);
  if (let == kNoNode) return kNoNode;
  const NodeId items[] = {n, let};
  return block_of(tree, items);
}

// ---------------------------------------------------------------- allocation

// The allocation of an array definition; kNoNode for any other. It carries
// the definition's location and depth: code generation reads its depth
// there, as context analysis gives an Allocate none of its own. A size is
// a use of the dimension variable that stands for the Dim.
NodeId allocation(Tree& tree, NodeId n) {
  NodeId alloc = kNoNode;
  on_definition(tree, n, [&](auto& array) {
    if (!is_array_definition(tree, array)) return;
    const ListId dims = tree.type(array.type).dims;
    const std::size_t sizes = tree.begin_list();
    for (std::size_t i = 0; i < tree.size(dims); ++i) {
      const NodeId dim = tree.items(dims)[i];
      if (!tree.is<Dim>(dim)) {
        tree.drop_list(sizes);
        throw InvalidNode("create_dimvar: dimension is not a Dim");
      }
      const NodeId size = tree.add(VarUse{.dec = tree.declaration_now(dim)});
      take_depth(tree, size, n);
      tree.push_item(size);
    }
    alloc = tree.add_like(Allocate{.dec = n, .dims = tree.end_list(sizes)}, n);
  });
  return alloc;
}

// ---------------------------------------------------------------- definitions completed

// A definition followed by its allocation and the assignment of its
// initial value, those it has; an array filled from a scalar is preceded
// by the temporary that holds the scalar, followed by its assignment.
NodeId complete_definition(Tree& tree, NodeId n) {
  const NodeId temporary = scalar_temporary(tree, n);
  const std::size_t out = tree.begin_list();
  auto push_completed = [&](NodeId decl) {
    const NodeId alloc = allocation(tree, decl);
    const NodeId let = init_assignment(tree, decl);
    tree.push_item(decl);
    if (alloc != kNoNode) tree.push_item(alloc);
    if (let != kNoNode) tree.push_item(let);
  };
  if (temporary != kNoNode) push_completed(temporary);
  push_completed(n);
  if (tree.begin_list() == out + 1) {
    tree.drop_list(out);
    return kNoNode;
  }
  return tree.add(Block{.items = tree.end_list(out)});
}

// ---------------------------------------------------------------- initialisation out of the group

bool starts_with_groups(const Tree& tree, NodeId body) {
  const auto* b = tree.try_get<Block>(body);
  if (b == nullptr || tree.size(b->items) < 2) return false;
  return tree.is<VarDecs>(tree.items(b->items)[0]) && tree.is<LocalFuns>(tree.items(b->items)[1]);
}

// The statements that earlier passes left in the declaration group follow
// the local functions, and so do the assignments of the initial values of
// the variables declared there, each where its declaration stood. The
// functions themselves are not entered: a nested function keeps them in its
// group, which runs first all the same.
NodeId move_inits(Tree& tree, NodeId n) {
  if (!starts_with_groups(tree, n)) return kNoNode;
  const ListId items = tree.get<Block>(n).items;
  const ListId group = tree.get<VarDecs>(tree.items(items)[0]).items;
  const std::size_t decls = tree.begin_list();
  for (std::size_t i = 0; i < tree.size(group); ++i) {
    const NodeId x = tree.items(group)[i];
    if (!tree.is<VarDec>(x)) continue;
    tree.push_item(x);
    if (const NodeId let = init_assignment(tree, x); let != kNoNode) tree.items(group)[i] = let;
  }
  const NodeId decl_group = tree.add(VarDecs{.items = tree.end_list(decls)});
  const std::size_t front = tree.begin_list();
  tree.push_item(decl_group);
  tree.push_item(tree.items(items)[1]);
  for (NodeId x : tree.items(group))
    if (!tree.is<VarDec>(x)) tree.push_item(x);
  tree.push_items(tree.items(items).subspan(2));
  const NodeId body = tree.add(Block{.items = tree.end_list(front)});
  tree.release(tree.items(items)[0]);
  tree.release_list(group);
  tree.release_list(items);
  tree.release(n);
  return body;
}

// ---------------------------------------------------------------- declarations to the front

NodeId move_vardecs(Tree& tree, NodeId n);

// Takes every VarDec out of a subtree, leaving the assignment of its
// initial value in its place, or DummyNode (dropped by the next
// flattening); a nested function gathers its own. The declarations are
// pushed on the tree's stack of list items, in visiting order: the lists
// made meanwhile (spliced ones, a nested function's) are finished before
// the next declaration is pushed.
struct VarDecCollector {
  static constexpr bool kLeavesFlat = true;  // a leaf, or a function moved itself
  Tree& tree;

  NodeId operator()(NodeId n) {
    if (tree.is<VarDec>(n)) {
      tree.push_item(n);
      const NodeId let = init_assignment(tree, n);
      return let != kNoNode ? let : tree.dummy();
    }
    if (tree.is<FunDef>(n)) return move_vardecs(tree, n);
    return kNoNode;
  }
};

// The statements of a walked body, after what was pushed since `start`;
// the body and its own list are released.
ListId with_statements_of(Tree& tree, std::size_t start, NodeId walked) {
  if (!tree.is<Block>(walked)) {
    tree.drop_list(start);
    throw InvalidNode("expected a Block, got " + std::string(tree::kind_name(tree.kind(walked))));
  }
  const ListId statements = tree.get<Block>(walked).items;
  tree.push_items(tree.items(statements));
  const ListId list = tree.end_list(start);
  tree.release_list(statements);
  tree.release(walked);
  return list;
}

// Every VarDec of a function's body, in order, in front of its other
// statements.
NodeId move_vardecs(Tree& tree, NodeId n) {
  if (!tree.is<FunDef>(n)) return kNoNode;
  const std::size_t start = tree.begin_list();
  VarDecCollector collect{tree};
  const NodeId walked = statement_pass(tree, tree.get<FunDef>(n).body, collect);
  const NodeId body = tree.add(Block{.items = with_statements_of(tree, start, walked)});
  tree.get<FunDef>(n).body = body;
  return n;
}

// ---------------------------------------------------------------- global initialisation

// Besides assignments and allocations, a global array filled from a scalar
// leaves its temporary and its fill loops at the top level.
bool is_global_init(const Tree& tree, NodeId n) {
  return tree.is<VarLet>(n) || tree.is<Allocate>(n) || tree.is<VarDec>(n) || tree.is<While>(n);
}

// The initialisations in order. Their locals (the temporaries and loop
// variables of fill loops) go in front of an empty LocalFuns group, as in
// any other function body, so that grouping gathers them into one group.
NodeId init_body(Tree& tree, const std::vector<NodeId>& inits) {
  const NodeId plain = block_of(tree, inits);
  const std::size_t start = tree.begin_list();
  VarDecCollector collect{tree};
  statement_pass(tree, plain, collect);
  if (tree.begin_list() == start) return plain;
  tree.push_item(tree.add(LocalFuns{.items = tree.add_list({})}));
  return tree.add(Block{.items = with_statements_of(tree, start, plain)});
}

// Only the top level holds global initialisation. Returns the function
// "__init", kNoNode when there is nothing to initialise.
NodeId move_global_inits(Tree& tree, NodeId program) {
  std::vector<NodeId> inits;
  std::vector<NodeId> decls;
  for (NodeId d : items_of(tree, tree.get<Program>(program).decls)) (is_global_init(tree, d) ? inits : decls).push_back(d);
  if (inits.empty()) return kNoNode;
  const NodeId body = init_body(tree, inits);
  const FunDef init_fun{.exported = true,
                        .type = tree::kVoidType,
                        .name = Symbol::intern("__init"),
                        .params = tree.add_list({}),
                        .body = body};
  const NodeId init = tree.add(init_fun);
  Depths(tree, 0).walk(init);
  decls.insert(decls.begin(), init);
  const ListId list = tree.add_list(decls);
  tree.release_list(tree.get<Program>(program).decls);
  tree.get<Program>(program).decls = list;
  return init;
}

// ---------------------------------------------------------------- one declaration group

// The declarations in front of a body, and the groups right behind them,
// become one group.
void group_leading_decls(Tree& tree, NodeId body) {
  const ListId list = tree.get<Block>(body).items;
  const std::size_t count = tree.size(list);
  std::size_t i = 0;
  while (i < count && tree.is<VarDec>(tree.items(list)[i])) ++i;
  const std::size_t loose = i;
  while (i < count && tree.is<VarDecs>(tree.items(list)[i])) ++i;
  const std::size_t groups = i - loose;
  if (loose == 0 && groups <= 1) return;
  const std::size_t group = tree.begin_list();
  tree.push_items(tree.items(list).first(loose));
  for (std::size_t k = loose; k < i; ++k) tree.push_items(tree.items(tree.get<VarDecs>(tree.items(list)[k]).items));
  const NodeId decls = tree.add(VarDecs{.items = tree.end_list(group)});
  const std::size_t out = tree.begin_list();
  tree.push_item(decls);
  tree.push_items(tree.items(list).subspan(i));
  const ListId grouped = tree.end_list(out);
  tree.get<Block>(body).items = grouped;
  for (std::size_t k = loose; k < i; ++k) {
    tree.release_list(tree.get<VarDecs>(tree.items(list)[k]).items);
    tree.release(tree.items(list)[k]);
  }
  tree.release_list(list);
}

// The same for the nested functions, which stand in the body's LocalFuns.
void group_vardecs(Tree& tree, NodeId fun) {
  const NodeId body = tree.get<FunDef>(fun).body;
  if (!tree.is<Block>(body)) return;
  group_leading_decls(tree, body);
  for (std::size_t i = 0; i < tree.size(tree.get<Block>(body).items); ++i) {
    const NodeId item = tree.items(tree.get<Block>(body).items)[i];
    if (!tree.is<LocalFuns>(item)) continue;
    for (std::size_t k = 0; k < tree.size(tree.get<LocalFuns>(item).items); ++k) {
      const NodeId nested = tree.items(tree.get<LocalFuns>(item).items)[k];
      if (tree.is<FunDef>(nested)) group_vardecs(tree, nested);
    }
  }
}

// ---------------------------------------------------------------- locals of a function

// A function's locals made final, one function after the other: the
// statements left in the declaration group follow the local functions,
// every declaration moves into the one group at the front of its
// function's body, and the initial values of those that have one (the
// variables that loops declare) become assignments where they stood.
// Elsewhere only the initial values are split off.
NodeId finish_locals(Tree& tree, NodeId n) {
  if (!tree.is<FunDef>(n)) return split_init(tree, n);
  if (const NodeId body = move_inits(tree, tree.get<FunDef>(n).body); body != kNoNode) tree.get<FunDef>(n).body = body;
  move_vardecs(tree, n);
  group_vardecs(tree, n);
  return n;
}

// ---------------------------------------------------------------- the phase

void desugar(Tree& tree, NodeId program) {
  run_definition_pass(tree, program, TreeRewrite{tree, move_array_dims});
  run_definition_pass(tree, program, TreeRewrite{tree, complete_definition});
  run_statement_pass(tree, program, [&tree](NodeId n) {
    if (!tree.is<VarLet>(n) || tree.get<VarLet>(n).indices != kNoList) return kNoNode;
    return array_init(tree, n);
  });
  run_statement_pass(tree, program, [&tree](NodeId n) { return tree.is<For>(n) ? for_to_while(tree, n) : kNoNode; });
  run_statement_pass(tree, program, FunctionPass{{tree, finish_locals}});
  if (const NodeId init = move_global_inits(tree, program); init != kNoNode) group_vardecs(tree, init);
  tree.spliced();
}

}  // namespace

Ir phase(Ir ir) {
  IrTree& flat = tree_input(ir, "desug");
  desugar(flat.tree, flat.root);
  return ir;
}

}  // namespace fern::desug
