#include "main/pipeline.h"

#include <optional>
#include <string>

#include "globals/args.h"
#include "phases/phases.h"
#include "util/compact.h"
#include "util/diag.h"

namespace fern {
namespace {

using PhaseFn = Ir (*)(Ir);
using Value = std::optional<Ir>;  // absent once a stop point has been reached

// A phase builds its tree from new nodes where something changed and old
// ones elsewhere. Before the next phase runs, only what the tree refers to
// is kept, when that frees enough to be worth a copy (worth_compacting): the
// copy keeps the memory near the size of the live tree and lays the tree
// out in the order in which the phases walk it. The parser's tree has no
// garbage, and a tree that is only dumped at a stop point is not worth
// copying. The last tree stays alive after code generation: the comments
// of the instruction list quote its nodes.

PhaseObserver observer = nullptr;

void observe(const char* name) {
  if (observer != nullptr) observer(name);
}

Ir without_garbage(Ir ir) {
  auto* ast = std::get_if<IrAst>(&ir);
  if (ast != nullptr && worth_compacting()) {
    ast->root = compact(ast->root);
    observe("compact");
  }
  return ir;
}

Value run_phase(bool condition, PhaseFn phase, const char* name, const char* message, Value v) {
  if (!v || !condition) return v;
  if (*message != '\0') log_plain_line(2, std::string("- ") + message);
  Ir out = phase(without_garbage(std::move(*v)));
  if (phase == parse::phase) note_generation_live();
  observe(name);
  return out;
}

Value print_ir(bool condition, bool skip, const char* name, Value v) {
  if (!v) return v;
  if (args.endphase == name) {
    print::phase(std::move(*v));
    return std::nullopt;
  }
  if (!condition || skip) return v;
  if (args.verbose >= 2) return print::phase(std::move(*v));
  return v;
}

void run_from_parse(Value v) {
  const bool opt = args.optimize;
  v = run_phase(true, parse::phase, "parse", "Parse input", std::move(v));
  v = print_ir(true, false, "parse", std::move(v));
  v = run_phase(true, context::phase, "context", "Context analysis", std::move(v));
  v = print_ir(true, false, "context", std::move(v));
  v = run_phase(true, desug::phase, "desug", "Desugaring", std::move(v));
  v = print_ir(true, false, "desug", std::move(v));
  v = run_phase(true, typecheck::phase, "typecheck", "Type checking", std::move(v));
  v = print_ir(true, true, "typecheck", std::move(v));
  v = run_phase(true, dimreduce::phase, "dimreduce", "Array dimension reduction", std::move(v));
  v = print_ir(true, false, "dimreduce", std::move(v));
  v = run_phase(true, boolop::phase, "boolop", "Convert boolean operations", std::move(v));
  v = print_ir(true, false, "boolop", std::move(v));
  v = run_phase(opt, constprop::phase, "constprop", "Constant propagation and folding", std::move(v));
  v = print_ir(opt, false, "constprop", std::move(v));
  v = run_phase(opt, unroll::phase, "unroll", "Loop unrolling", std::move(v));
  v = run_phase(opt, constprop::phase, "constprop", "", std::move(v));
  v = print_ir(opt, false, "unroll", std::move(v));
  v = run_phase(true, index::phase, "index", "", std::move(v));
  v = run_phase(true, assemble::phase, "assemble", "Assembly code generation", std::move(v));
  v = print_ir(true, false, "assemble", std::move(v));
  v = run_phase(opt, peephole::phase, "peephole", "Peephole optimization", std::move(v));
  v = print_ir(opt, false, "peephole", std::move(v));
  v = run_phase(true, output::phase, "output", "", std::move(v));
}

}  // namespace

void run_pipeline() {
  Value v = Ir{IrEmpty{}};
  v = run_phase(true, load::phase, "load", "Load input file and run C preprocessor", std::move(v));
  v = print_ir(true, false, "load", std::move(v));
  run_from_parse(std::move(v));
}

void run_pipeline_on(Ir source) { run_from_parse(Value{std::move(source)}); }

void observe_phases(PhaseObserver o) { observer = o; }

}  // namespace fern
