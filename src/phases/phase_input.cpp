#include "phases/parse/parse.h"
#include "phases/phases.h"
#include "types/error.h"

namespace fern {

IrTree& tree_input(Ir& ir, const char* phase) {
  auto* flat = std::get_if<IrTree>(&ir);
  if (flat == nullptr) throw InvalidInput(phase);
  return *flat;
}

const Program* pointer_tree_input(const Ir& ir, const char* phase) {
  if (const auto* flat = std::get_if<IrTree>(&ir)) return parse::to_pointer_tree(*flat);
  const auto* ast = std::get_if<IrAst>(&ir);
  if (ast == nullptr) throw InvalidInput(phase);
  return ast->root;
}

}  // namespace fern
