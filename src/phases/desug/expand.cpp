#include "phases/desug/expand.h"
#include "diag/messages.h"

#include <cstdint>
#include <string>
#include <vector>

#include "types/error.h"
#include "util/annot.h"
#include "util/names.h"
#include "util/traverse.h"

namespace fern::desug {
namespace {

const Node* intconst(std::int32_t k) { return make<Const>(ConstValue::integer(k), AnnList{}); }

const Node* use_of(const Node* dec, AnnList ann) { return make<VarUse>(dec, OptNodeList::absent(), ann); }

const Node* counter_var(Symbol name) { return make<Var>(name, OptNodeList::absent(), AnnList{}); }

[[noreturn]] void fail_at(const Node* n, std::string message) {
  throw FatalError(Error::node_msg(n, std::move(message)));
}

// ---------------------------------------------------------------- arrays

// Only a defined array (local or global) has dimension variables of its own
// that the expansion can loop over; parameters and imported arrays are
// pointers to storage that someone else sized.
bool is_array_definition(const Node* dec) {
  const Type* type = nullptr;
  if (const auto* v = dec->try_as<VarDec>()) type = v->type;
  if (const auto* g = dec->try_as<GlobalDef>()) type = g->type;
  return type != nullptr && type->kind == TypeKind::ArrayDims;
}

NodeList dimsof(const Node* dec) {
  if (!is_array_definition(dec)) throw InvalidNode("dimsof: not an array definition");
  return type_of(dec)->dims;
}

// One element assignment per scalar in the constant, in row-major order. The
// position of an element is the path of indices that leads to it, so the
// depth of that path is its nesting level.
class ElementAssignments {
 public:
  ElementAssignments(const VarLet* let, const Node* dec) : let_(let), dec_(dec), levels_(dimsof(dec).size()) {}

  const Node* expand(const ArrayConst* constant) {
    walk(constant);
    return make<Block>(list_of(assigns_));
  }

 private:
  void walk(const ArrayConst* constant) {
    for (std::size_t j = 0; j < constant->elements.size(); ++j) {
      position_.push_back(static_cast<std::int32_t>(j));
      const Node* element = constant->elements[j];
      if (const auto* inner = element->try_as<ArrayConst>()) walk(inner);
      else assign(element);
      position_.pop_back();
    }
  }

  void assign(const Node* element) {
    if (position_.size() != levels_)
      fail_at(element, message(Msg::NestingLevels, {std::to_string(levels_), std::to_string(position_.size())}));
    std::vector<const Node*> indices;
    indices.reserve(position_.size());
    for (std::int32_t p : position_) indices.push_back(intconst(p));
    assigns_.push_back(make<VarLet>(dec_, OptNodeList::of(list_of(indices)), element, let_->ann));
  }

  const VarLet* let_;
  const Node* dec_;
  std::size_t levels_;
  std::vector<std::int32_t> position_;
  std::vector<const Node*> assigns_;
};

// Nested loops, one per dimension with the outermost outside, that assign the
// value to every element. The counters' names are drawn outermost first; the
// counters are referred to by name, and the final re-analysis binds them to
// the loop variables.
const Node* fill_loops(const VarLet* let, const Node* dec) {
  NodeList dims = dimsof(dec);
  std::vector<Symbol> counters;
  counters.reserve(dims.size());
  for (std::size_t k = 0; k < dims.size(); ++k) counters.push_back(Symbol::intern(fresh_id("i")));

  std::vector<const Node*> indices;
  indices.reserve(counters.size());
  for (Symbol c : counters) indices.push_back(counter_var(c));
  const Node* element = make<VarLet>(dec, OptNodeList::of(list_of(indices)), let->value, AnnList{});
  const Node* loop = make<Block>(list_of({element}));
  for (std::size_t k = dims.size(); k-- > 0;)
    loop = make<For>(counters[k], intconst(0), use_of(dims[k], let->ann), intconst(1), loop, AnnList{});
  return loop;
}

class ArrayInit {
 public:
  explicit ArrayInit(const RebuiltArrays& rebuilt) : rebuilt_(rebuilt) {}

  const Node* operator()(const Node* n) {
    const auto* let = n->try_as<VarLet>();
    if (let == nullptr || let->indices.present()) return traverse_statements(*this, n);
    return expand(let);
  }

 private:
  const Node* expand(const VarLet* let) {
    const Node* dec = current_declaration(let->dec);
    if (const auto* constant = let->value->try_as<ArrayConst>()) {
      if (!is_array_definition(dec)) fail_at(let, message(Msg::ArrayConstant));
      return ElementAssignments(let, dec).expand(constant);
    }
    if (!is_array(dec)) return let;
    if (!is_array_definition(dec)) fail_at(let, message(Msg::AssignToArrayPointer));
    return fill_loops(let, dec);
  }

  const Node* current_declaration(const Node* dec) const {
    auto it = rebuilt_.find(dec);
    return it == rebuilt_.end() ? dec : it->second;
  }

  const RebuiltArrays& rebuilt_;
};

// ---------------------------------------------------------------- loops

// counter < bound while the step is positive, counter > bound otherwise: the
// sign of the step is known only at run time.
const Node* loop_condition(const Node* counter, const Node* bound, const Node* step) {
  return make<Cond>(make<Binop>(Operator::Gt, step, intconst(0), AnnList{}),
                    make<Binop>(Operator::Lt, counter, bound, AnnList{}),
                    make<Binop>(Operator::Gt, counter, bound, AnnList{}), AnnList{});
}

}  // namespace

const Node* array_init(const RebuiltArrays& rebuilt, const Node* n) { return ArrayInit(rebuilt)(n); }

// Start, bound and step are each evaluated once, into variables, so that the
// body cannot change the number of iterations by changing what the bound or
// step expression reads.
const Node* for_to_while(const Node* n) {
  const auto* loop = n->try_as<For>();
  if (loop == nullptr) return traverse_statements(for_to_while, n);

  const auto* counter = make<VarDec>(Type::int_type(), loop->name, loop->start, AnnList{});
  const Symbol bound_name = Symbol::intern(fresh_const("stop"));
  const Symbol step_name = Symbol::intern(fresh_const("step"));
  const auto* bound = make<VarDec>(Type::int_type(), bound_name, loop->stop, AnnList{});
  const auto* step = make<VarDec>(Type::int_type(), step_name, loop->step, AnnList{});

  const Node* current = use_of(counter, AnnList{});
  const Node* bound_use = use_of(bound, annof(loop->stop));
  const Node* step_use = use_of(step, annof(loop->step));
  const Node* advance = make<VarLet>(counter, OptNodeList::absent(),
                                     make<Binop>(Operator::Add, current, step_use, AnnList{}), AnnList{});
  const Node* as_while = make<While>(loop_condition(current, bound_use, step_use),
                                     make<Block>(list_of({loop->body, advance})), loop->ann);
  return make<Block>(list_of({counter, bound, step, for_to_while(as_while)}));
}

}  // namespace fern::desug
