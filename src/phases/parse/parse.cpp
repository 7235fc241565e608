// The parse phase: the text of the load phase to the syntax tree. Lexical
// and syntax errors become located fatal errors here.
//
// The parser builds the flat tree (tree/tree.h), on which every later phase
// works. The unit tests of a few internals still build trees of the older
// pointer kind (types/ast.h); to_pointer_tree copies the flat tree into
// one for them, node for node, with each span turned into its location.
#include <cstdint>
#include <limits>
#include <new>
#include <variant>
#include <unordered_map>
#include <vector>

#include "globals/stack.h"
#include "phases/parse/parse.h"
#include "tree/annot.h"
#include "phases/phases.h"
#include "types/error.h"
#include "util/diag.h"

namespace fern::parse {
namespace {

namespace t = tree;

// Copies the flat tree into the pointer tree, each node once (a node that
// appears in several places, and a declaration that uses refer to, is
// copied once and shared). A use of a function or a loop variable refers
// to a copy of its declaration without body, as the pointer tree's own
// copying does.
class PointerTreeCopy {
 public:
  explicit PointerTreeCopy(const t::Tree& tree) : tree_(tree), copies_(tree.node_count(), nullptr) {}

  const Node* node(t::NodeId n) {
    if (n == t::kNoNode) return nullptr;
    if (copies_[n] == nullptr) copies_[n] = fresh(n);
    return copies_[n];
  }

 private:
  const Node* fresh(t::NodeId n) {
    switch (tree_.kind(n)) {
      case t::NodeKind::Program: return make<Program>(list(get<t::Program>(n).decls), ann(n));
      case t::NodeKind::GlobalDec: {
        const auto& k = get<t::GlobalDec>(n);
        return make<GlobalDec>(type(k.type), k.name, ann(n));
      }
      case t::NodeKind::GlobalDef: {
        const auto& k = get<t::GlobalDef>(n);
        return make<GlobalDef>(k.exported, type(k.type), k.name, node(k.init), ann(n));
      }
      case t::NodeKind::FunDec: {
        const auto& k = get<t::FunDec>(n);
        return make<FunDec>(type(k.type), k.name, list(k.params), ann(n));
      }
      case t::NodeKind::FunDef: {
        const auto& k = get<t::FunDef>(n);
        return make<FunDef>(k.exported, type(k.type), k.name, list(k.params), node(k.body), ann(n));
      }
      case t::NodeKind::Param: {
        const auto& k = get<t::Param>(n);
        return make<Param>(type(k.type), k.name, ann(n));
      }
      case t::NodeKind::Dim: return make<Dim>(get<t::Dim>(n).name, ann(n));
      case t::NodeKind::VarDecs: return make<VarDecs>(list(get<t::VarDecs>(n).items));
      case t::NodeKind::LocalFuns: return make<LocalFuns>(list(get<t::LocalFuns>(n).items));
      case t::NodeKind::VarDec: {
        const auto& k = get<t::VarDec>(n);
        return make<VarDec>(type(k.type), k.name, node(k.init), ann(n));
      }
      case t::NodeKind::Assign: {
        const auto& k = get<t::Assign>(n);
        return make<Assign>(k.name, opt_list(k.indices), node(k.value), ann(n));
      }
      case t::NodeKind::For: {
        const auto& k = get<t::For>(n);
        return make<For>(k.name, node(k.start), node(k.stop), node(k.step), node(k.body), ann(n));
      }
      case t::NodeKind::Return: return make<Return>(node(get<t::Return>(n).value), ann(n));
      case t::NodeKind::Expr: return make<Expr>(node(get<t::Expr>(n).expr));
      case t::NodeKind::Block: return make<Block>(list(get<t::Block>(n).items));
      case t::NodeKind::If: {
        const auto& k = get<t::If>(n);
        return make<If>(node(k.cond), node(k.then_branch), ann(n));
      }
      case t::NodeKind::IfElse: {
        const auto& k = get<t::IfElse>(n);
        return make<IfElse>(node(k.cond), node(k.then_branch), node(k.else_branch), ann(n));
      }
      case t::NodeKind::While: {
        const auto& k = get<t::While>(n);
        return make<While>(node(k.cond), node(k.body), ann(n));
      }
      case t::NodeKind::DoWhile: {
        const auto& k = get<t::DoWhile>(n);
        return make<DoWhile>(node(k.cond), node(k.body), ann(n));
      }
      case t::NodeKind::Const: return make<Const>(get<t::Const>(n).value, ann(n));
      case t::NodeKind::ArrayConst: return make<ArrayConst>(list(get<t::ArrayConst>(n).elements), ann(n));
      case t::NodeKind::Var: {
        const auto& k = get<t::Var>(n);
        return make<Var>(k.name, opt_list(k.indices), ann(n));
      }
      case t::NodeKind::Monop: {
        const auto& k = get<t::Monop>(n);
        return make<Monop>(k.op, node(k.operand), ann(n));
      }
      case t::NodeKind::Binop: {
        const auto& k = get<t::Binop>(n);
        return make<Binop>(k.op, node(k.left), node(k.right), ann(n));
      }
      case t::NodeKind::TypeCast: {
        const auto& k = get<t::TypeCast>(n);
        return make<TypeCast>(type(k.type), node(k.operand), ann(n));
      }
      case t::NodeKind::FunCall: {
        const auto& k = get<t::FunCall>(n);
        return make<FunCall>(k.name, list(k.args), ann(n));
      }
      case t::NodeKind::Arg: return make<Arg>(node(get<t::Arg>(n).expr));
      case t::NodeKind::VarUse: {
        const auto& k = get<t::VarUse>(n);
        return make<VarUse>(declaration(k.dec), opt_list(k.indices), ann(n));
      }
      case t::NodeKind::FunUse: {
        const auto& k = get<t::FunUse>(n);
        return make<FunUse>(declaration(k.dec), list(k.args), ann(n));
      }
      case t::NodeKind::VarLet: {
        const auto& k = get<t::VarLet>(n);
        return make<VarLet>(declaration(k.dec), opt_list(k.indices), node(k.value), ann(n));
      }
      case t::NodeKind::Allocate: {
        const auto& k = get<t::Allocate>(n);
        return make<Allocate>(declaration(k.dec), list(k.dims), ann(n));
      }
      case t::NodeKind::Cond: {
        const auto& k = get<t::Cond>(n);
        return make<Cond>(node(k.cond), node(k.then_branch), node(k.else_branch), ann(n));
      }
      case t::NodeKind::DummyNode: return dummy_node();
      default: throw InvalidNode("no copy of " + std::string(t::kind_name(tree_.kind(n))));
    }
  }

  // What a use refers to: the declaration's own copy, or for a function
  // or a loop a copy without body.
  const Node* declaration(t::NodeId d) {
    if (!tree_.is<t::FunDef>(d) && !tree_.is<t::For>(d)) return node(d);
    if (auto it = headers_.find(d); it != headers_.end()) return it->second;
    const Node* empty_block = make<Block>(NodeList{});
    const Node* header = nullptr;
    if (const auto* f = tree_.try_get<t::FunDef>(d)) {
      header = make<FunDef>(f->exported, type(f->type), f->name, list(f->params), empty_block, ann(d));
    } else {
      const Node* zero = make<Const>(ConstValue::integer(0), AnnList{});
      header = make<For>(get<t::For>(d).name, zero, zero, zero, empty_block, ann(d));
    }
    headers_.emplace(d, header);
    return header;
  }

  template <class K> const K& get(t::NodeId n) const { return tree_.get<K>(n); }

  AnnList ann(t::NodeId n) {
    AnnList out;
    if (const Span s = tree_.span(n); !s.is_none()) out = AnnList::of_loc(tree_.source().loc(s));
    if (const auto depth = tree_.depth(n)) out = out.with_number(AnnKind::Depth, *depth);
    if (const auto t = tree_.type_annotation(n)) out = out.with_type(type(*t));
    if (const auto i = tree_.index(n)) out = out.with_number(AnnKind::Index, *i);
    if (const auto l = tree_.label(n)) out = out.with_label(*l);
    return out;
  }

  NodeList list(t::ListId l) {
    std::vector<const Node*> out;
    out.reserve(tree_.size(l));
    for (std::size_t i = 0; i < tree_.size(l); ++i) out.push_back(node(tree_.items(l)[i]));
    return NodeList::copy_of(out);
  }

  OptNodeList opt_list(t::ListId l) { return l == t::kNoList ? OptNodeList::absent() : OptNodeList::of(list(l)); }

  const Type* type(t::TypeId id) {
    const t::TypeInfo& info = tree_.type(id);
    switch (info.kind) {
      case TypeKind::Array: return Type::array(type(info.base));
      case TypeKind::ArrayDims: return Type::array_dims(type(info.base), list(info.dims));
      default: return Type::scalar(info.kind);
    }
  }

  const t::Tree& tree_;
  std::vector<const Node*> copies_;
  std::unordered_map<t::NodeId, const Node*> headers_;
};

// An error is detected just after the offending token (or byte), so one
// column back is its last character. At the end of the input that is the
// last byte of the last line, or column 0 after a final line break.
Loc error_loc(const t::Tree& tree, const Lexer& lexer) {
  const Position at = tree.source().position(lexer.current());
  Loc loc = loc_from_lexpos(at, at);
  loc.first_col -= 1;
  loc.last_col -= 1;
  return loc;
}

// Parses the text; `on_error` turns a syntax error into what to throw.
template <class OnError>
IrTree parse_text(std::string_view text, Symbol name, NestingLimits limits, OnError on_error) {
  // Offsets are 32-bit: a larger text could not be held anyway.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  IrTree out{t::Tree{SourceMap(name)}, t::kNoNode};
  // Programs have about one node for every six bytes of text.
  out.tree.reserve(text.size() / 6 + 16);
  Lexer lexer(text, out.tree.source());
  try {
    out.root = parse_program(lexer, out.tree, limits);
  } catch (const SyntaxError& e) {
    on_error(out.tree, lexer, e);
  }
  return out;
}

}  // namespace

const Program* to_pointer_tree(const IrTree& flat) { return PointerTreeCopy(flat.tree).node(flat.root)->as<Program>(); }

const Program* parse_to_pointer_tree(std::string_view text, Symbol name, NestingLimits limits) {
  auto rethrow = [](const t::Tree&, const Lexer&, const SyntaxError& e) { throw e; };
  return to_pointer_tree(parse_text(text, name, limits, rethrow));
}

Ir phase(Ir ir) {
  const auto* content = std::get_if<IrFileContent>(&ir);
  if (content == nullptr) throw InvalidInput("parse");
  // A block comment left open is not caught here: it is a ScanFailure, not a
  // located error.
  auto located = [](const t::Tree& tree, const Lexer& lexer, const SyntaxError& e) {
    throw FatalError(Error::loc_msg(error_loc(tree, lexer), e.what()));
  };
  return parse_text(content->text, Symbol::intern(content->name), nesting_limits(pipeline_stack_bytes), located);
}

}  // namespace fern::parse
