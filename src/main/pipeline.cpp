#include "main/pipeline.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "globals/args.h"
#include "output/assembly.h"
#include "output/files.h"
#include "phases/assemble/assemble.h"
#include "phases/peephole/peephole.h"
#include "phases/phases.h"
#include "tree/traverse.h"
#include "diag/diagnostics.h"

namespace fern {
namespace {

using PhaseFn = Ir (*)(Ir);
using Value = std::optional<Ir>;  // absent once a stop point has been reached

enum class Runs { Always, WhenOptimizing };

struct Step {
  const char* name;
  PhaseFn phase;
  Runs runs;
  const char* message;
  const char* stop;
  bool dumps;
};

constexpr Step kSteps[] = {
#define FERN_STEP(name, phase, runs, message, stop, dumps) {#name, phase, Runs::runs, message, stop, dumps},
#include "main/pipeline_steps.def"
};

// Every phase from parsing to code generation works on one flat tree,
// rewriting it in place; the instruction list keeps the tree, whose nodes
// its comments quote.

PhaseObserver observer = nullptr;
RepresentationObserver representation_observer = nullptr;

std::size_t bytes_of(const Ir& ir) {
  if (const auto* flat = std::get_if<IrTree>(&ir)) return flat->tree.bytes();
  if (const auto* assembly = std::get_if<IrAssembly>(&ir))
    return assembly->tree.bytes() + assembly->instrs.capacity() * sizeof(Instr);
  return 0;
}

void observe(const char* name, const Ir& ir) {
  if (observer != nullptr) observer(name, bytes_of(ir));
  if (representation_observer != nullptr) representation_observer(name, ir);
}

bool runs(const Step& step) { return step.runs == Runs::Always || args.optimize; }

// The steps from `first` to `last` (one step, or two joined) through
// `phase`.
Value run_steps_through(const Step* first, const Step* last, PhaseFn phase, Value v) {
  if (!runs(*first)) return v;
  for (const Step* step = first; step <= last; ++step)
    if (*step->message != '\0') log_plain_line(2, std::string("- ") + step->message);
  Ir out = phase(std::move(*v));
  for (const Step* step = first; step <= last; ++step) observe(step->name, out);
  return out;
}

Value run_step(const Step& step, Value v) { return run_steps_through(&step, &step, step.phase, std::move(v)); }

// After the step: stops at the -upto point with a dump, or dumps at -v 2.
Value reach_stop_point(const Step& step, Value v) {
  if (*step.stop == '\0') return v;
  if (args.endphase == step.stop) {
    print::phase(std::move(*v));
    return std::nullopt;
  }
  if (runs(step) && step.dumps && args.verbose >= 2) return print::phase(std::move(*v));
  return v;
}

// ---- several steps in one walk

// Dimension reduction with boolean conversion (after the dimension
// integers are added to the whole program), constant propagation, loop
// unrolling, propagation again where loops were unrolled, and the
// numbering, one top-level declaration at a time: each declaration goes
// through all of them while it is in the cache. Declarations keep their
// dimensions until the last declaration is reduced, and propagation the
// values it hands out copies of until the last one is through.
Ir lower_by_declaration(Ir ir) {
  IrTree& flat = tree_input(ir, "dimreduce");
  dimreduce::ByDeclaration reduction(flat.tree, flat.root, true);
  constprop::ByDeclaration propagation(flat.tree);
  unroll::ByDeclaration unrolling(flat.tree);
  constprop::ByDeclaration propagation_again(flat.tree);
  index::ByDeclaration numbering(flat.tree, flat.root);
  tree::for_each_declaration(flat.tree, flat.root, [&](tree::NodeId decl) {
    reduction.run(decl);
    propagation.run(decl);
    if (unrolling.run(decl)) propagation_again.run(decl);
    numbering.run(decl);
  });
  reduction.finish();
  propagation.finish();
  unrolling.finish(flat.root);
  propagation_again.finish();
  return ir;
}

// Steps that one walk over the tree can do together, when no one watches
// the tree between them: the steps' phases in order, and the phase that
// does them all.
struct JoinedSteps {
  std::array<PhaseFn, 6> steps;  // the unused places at the end are nullptr
  PhaseFn all;
};

// The first that may join wins: the longest first.
constexpr JoinedSteps kJoinedSteps[] = {
    {{dimreduce::phase, boolop::phase, constprop::phase, unroll::phase, constprop::phase, index::phase},
     lower_by_declaration},
    {{dimreduce::phase, boolop::phase}, dimreduce::phase_converting_booleans},
};

// Whether the steps from `first` on are the joined ones and may run as
// one: each of them runs, and the run neither stops nor dumps between
// them (-upto, -v 2), nor does a tool watch every representation.
bool may_join(const Step* first, const JoinedSteps& joined) {
  if (args.verbose >= 2 || representation_observer != nullptr) return false;
  const Step* step = first;
  for (PhaseFn phase : joined.steps) {
    if (phase == nullptr) break;
    if (step == std::end(kSteps) || step->phase != phase || !runs(*step)) return false;
    if (step != first && *step[-1].stop != '\0' && args.endphase == step[-1].stop) return false;
    ++step;
  }
  return true;
}

// The last of the steps that one phase does from `first` on, and that
// phase: the step itself and its own phase when it joins no other.
std::pair<const Step*, PhaseFn> joined_steps(const Step* first) {
  for (const JoinedSteps& joined : kJoinedSteps) {
    if (!may_join(first, joined)) continue;
    const auto count = std::count_if(joined.steps.begin(), joined.steps.end(), [](PhaseFn p) { return p != nullptr; });
    return {first + count - 1, joined.all};
  }
  return {first, first->phase};
}

// ---- the last steps, one top-level declaration at a time

// Code generation, peephole optimisation and output can take the program
// one top-level declaration at a time, so that its code is never held
// whole (and stays in the cache while it passes through): when they print
// nothing along the way, no stop point lies among them, and no one watches
// the representations between them.
bool runs_by_declaration(const Step* first) {
  if (first->phase != assemble::phase || args.verbose >= 2 || representation_observer != nullptr) return false;
  for (const Step* step = first; step != std::end(kSteps); ++step)
    if (*step->stop != '\0' && args.endphase == step->stop) return false;
  return true;
}

// Each declaration's code is optimised and printed as soon as it is made:
// to the -o file in pieces, or whole to standard output at the end. When
// no comment quotes the source by then (the optimiser drops those and adds
// only fixed texts; -v 0 prints none), optimising and printing go on a
// second thread while the next declarations' code is made.
template <class Printer>
void generate_and_print(IrTree& flat, Printer& printer, assemble::CommentLines comment_lines) {
  InstrList code;
  // The first declaration, `__init`, initialises every global and can be
  // the longest by far: its list starts in a large block, which grows
  // without a copy, so that the list is never resident twice.
  code.reserve(kLargeBlock / sizeof(Instr));
  auto print = [&] { printer.take(code); };
  assemble::generate(flat.tree, flat.root, code, print, comment_lines);
  print();  // the constant table
  printer.finish();
}

void print_by_declaration(IrTree& flat, const AssemblyWriter& write) {
  if (args.verbose >= 1 && !args.optimize) {
    AssemblyPrinter printer(flat.tree, write);
    return generate_and_print(flat, printer, assemble::CommentLines::Made);
  }
  // No comment made by code generation is printed from here on.
  AssemblyPrinterThread printer(flat.tree, write, args.optimize ? peephole::optimise_in_place : nullptr);
  try {
    generate_and_print(flat, printer, assemble::CommentLines::LeftOut);
  } catch (...) {
    printer.rethrow_failure();
    throw;
  }
}

void run_by_declaration(Ir ir) {
  IrTree& flat = tree_input(ir, "assemble");
  std::optional<LateOutputFile> file;
  LargeString text;
  if (args.outfile) file.emplace(*args.outfile);
  print_by_declaration(flat, [&](std::string_view piece) {
    if (file) {
      file->write(piece);
    } else {
      text += piece;
    }
  });
  if (file) {
    file->commit();
  } else {
    write_standard_output(text);
  }
  observe("assemble", IrEmpty{});
}

// After type checking, no phase reports on a node but code generation,
// which reports on casts and allocations only: the other nodes' spans go,
// unless a tool watches the representations (the playground maps each
// line of assembly to the source through the spans of the nodes).
void forget_spans_after(const Step& step, Value& v) {
  if (step.phase != typecheck::phase || representation_observer != nullptr || !v) return;
  if (auto* flat = std::get_if<IrTree>(&*v))
    flat->tree.keep_spans_only_of({tree::NodeKind::TypeCast, tree::NodeKind::Allocate});
}

// Between steps no one holds the items of a list: the tree may pack them.
void pack_lists(Value& v) {
  if (!v) return;
  if (auto* flat = std::get_if<IrTree>(&*v)) flat->tree.pack_lists();
}

void run_steps(const Step* first, Value v) {
  for (const Step* step = first; step != std::end(kSteps) && v; ++step) {
    if (runs_by_declaration(step)) return run_by_declaration(std::move(*v));
    // Joined steps: the profile sees the first take the time of all.
    const auto [last, phase] = joined_steps(step);
    v = reach_stop_point(*last, run_steps_through(step, last, phase, std::move(v)));
    forget_spans_after(*last, v);
    pack_lists(v);
    step = last;
  }
}

}  // namespace

void run_pipeline() { run_steps(std::begin(kSteps), Ir{IrEmpty{}}); }

void run_pipeline_on(Ir source) { run_steps(std::begin(kSteps) + 1, std::move(source)); }

void check_pipeline_on(Ir source) {
  Value v = std::move(source);
  for (const Step* step = std::begin(kSteps) + 1; step != std::end(kSteps) && v && step->phase != output::phase; ++step)
    v = reach_stop_point(*step, run_step(*step, std::move(v)));
}

std::vector<StopPoint> stop_points() {
  std::vector<StopPoint> out;
  for (const Step& with_stop : kSteps) {
    if (*with_stop.stop == '\0') continue;
    for (const Step& named : kSteps) {
      if (std::string_view(named.name) == with_stop.stop) {
        out.push_back({with_stop.stop, named.message});
        break;
      }
    }
  }
  return out;
}

void observe_phases(PhaseObserver o) { observer = o; }

void observe_representations(RepresentationObserver o) { representation_observer = o; }

}  // namespace fern
