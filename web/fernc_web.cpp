// fernc as the playground runs it: the compiler exactly as on the command
// line and, when the arguments start with "--source-map FILE", also the
// source line of every line of the assembly, written to FILE as a JSON
// array (1 for the first line of the source, 0 for a line that comes from
// none). The assembly itself is the compiler's, byte for byte.
//
// Code generation notes on instructions the tree nodes they come from;
// the line of a node's span is the line of the instruction (see
// lines_of_notes for those without). The peephole optimiser drops the notes and replaces short runs
// of instructions by one: its output is matched against its input, and a
// replacement takes the line of the last instruction it replaced.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "globals/args.h"
#include "main/driver.h"
#include "main/pipeline.h"
#include "output/assembly.h"
#include "ir/ir.h"

namespace {

using fern::Instr;
using fern::NoteKind;
using fern::Op;

// An instruction, and the source line it came from.
struct Located {
  Instr instr;
  std::int32_t line;
};

std::vector<Located> generated;  // code generation's output, notes dropped
std::string map_json;            // the map, once the assembly is final

// The notes that name the node an instruction was made for. A Name note
// names a declaration, which may be far away: not the instruction's place.
bool notes_its_node(NoteKind kind) {
  switch (kind) {
    case NoteKind::Operator:
    case NoteKind::Quote:
    case NoteKind::QuoteIf:
    case NoteKind::QuoteWhile:
    case NoteKind::QuoteDoWhile:
    case NoteKind::Declaration:
    case NoteKind::Function: return true;
    default: return false;
  }
}

std::int32_t line_of(const fern::tree::Tree& tree, fern::tree::NodeId n) {
  if (n == fern::tree::kNoNode) return 0;
  const fern::Span span = tree.span(n);
  return span.is_none() ? 0 : tree.source().loc(span).first_line;
}

bool is_blank_line(const Instr& i) { return i.op == Op::EmptyLine && i.note == NoteKind::None; }

// Lines that belong with the code before them: labels, a function's
// entry, branches, forward jumps and comments (a closing brace).
bool follows_what_precedes(const Instr& i) {
  return i.op == Op::Label || i.op == Op::Esr || i.op == Op::Branch || i.op == Op::Jump || i.op == Op::Comment ||
         i.op == Op::EmptyLine;
}

// A call's preparation (isr) is the call's: calls nest as brackets do.
void give_calls_their_preparation(const fern::InstrList& code, std::vector<std::int32_t>& lines) {
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < code.size(); ++k) {
    if (code[k].op == Op::Isr) open.push_back(k);
    if (code[k].op != Op::Jsr || open.empty()) continue;
    if (lines[open.back()] == 0) lines[open.back()] = lines[k];
    open.pop_back();
  }
}

// The line of each instruction of code generation's output: that of the
// node its note names; a call's preparation, the call's. Labels, branches, forward jumps and comments share
// the line of what comes before them; a loop's jump back shares its head's.
// What is left (the operands of an expression, code that desugaring made
// without a place) belongs to what comes after it.
std::vector<std::int32_t> lines_of_notes(const fern::IrAssembly& assembly) {
  const fern::InstrList& code = assembly.instrs;
  std::vector<std::int32_t> lines(code.size(), 0);
  for (std::size_t k = 0; k < code.size(); ++k)
    if (notes_its_node(code[k].note)) lines[k] = line_of(assembly.tree, code[k].node);
  give_calls_their_preparation(code, lines);
  std::map<std::uint32_t, std::size_t> labels;  // by the id of the name
  std::int32_t previous = 0;
  for (std::size_t k = 0; k < code.size(); ++k) {
    if (is_blank_line(code[k])) previous = 0;  // between functions
    if (code[k].op == Op::Label) labels[code[k].label.id()] = k;
    if (lines[k] == 0 && code[k].op == Op::Jump && labels.contains(code[k].label.id()))
      lines[k] = lines[labels[code[k].label.id()]];
    if (lines[k] == 0 && follows_what_precedes(code[k]) && !is_blank_line(code[k])) lines[k] = previous;
    if (lines[k] != 0) previous = lines[k];
  }
  std::int32_t next = 0;
  for (std::size_t k = code.size(); k-- > 0;) {
    if (is_blank_line(code[k])) next = 0;
    if (lines[k] == 0 && !is_blank_line(code[k])) lines[k] = next;
    if (lines[k] != 0) next = lines[k];
  }
  return lines;
}

// Whether the optimiser left an instruction as it was. It may number
// locals and constants anew: indexes and values are not compared.
bool same_instruction(const Instr& a, const Instr& b) {
  return a.op == b.op && a.type == b.type && a.aux == b.aux && a.label == b.label;
}

// The lines of the peephole optimiser's output, matched against its input
// (`generated`, without the comments that it drops first).
std::vector<std::int32_t> lines_after_rewriting(const fern::InstrList& rewritten) {
  constexpr std::size_t kLongestRun = 8;
  std::vector<std::int32_t> lines;
  lines.reserve(rewritten.size());
  std::size_t from = 0;
  for (std::size_t j = 0; j < rewritten.size(); ++j) {
    if (from < generated.size() && same_instruction(generated[from].instr, rewritten[j])) {
      lines.push_back(generated[from++].line);
      continue;
    }
    // A replacement: the run it replaced ends where the next instruction
    // is found again.
    std::size_t run = 1;
    while (j + 1 < rewritten.size() && run < kLongestRun && from + run < generated.size() &&
           !same_instruction(generated[from + run].instr, rewritten[j + 1]))
      ++run;
    const std::size_t last = std::min(from + run, generated.size());
    lines.push_back(last > 0 && last - 1 < generated.size() ? generated[last - 1].line : 0);
    from = last;
  }
  return lines;
}

// The map of the printed lines: the code's lines in order; the
// declarations gathered at the end (lines that start with '.') have none.
std::string printed_map(const fern::IrAssembly& assembly, const std::vector<std::int32_t>& lines) {
  std::string out = "[";
  for (std::size_t k = 0; k < assembly.instrs.size(); ++k) {
    const Instr& i = assembly.instrs[k];
    const std::string text = fern::instr2str(i, assembly.tree);
    const bool printed = !text.empty() || (i.op == Op::EmptyLine && i.note == NoteKind::None);
    if (!printed || text.starts_with('.')) continue;
    if (out.size() > 1) out += ',';
    out += std::to_string(lines[k]);
  }
  return out + "]";
}

void observe(const char* step, const fern::Ir& ir) {
  const auto* assembly = std::get_if<fern::IrAssembly>(&ir);
  if (assembly == nullptr) return;
  if (std::strcmp(step, "assemble") == 0) {
    const std::vector<std::int32_t> lines = lines_of_notes(*assembly);
    if (!fern::args.optimize) {
      map_json = printed_map(*assembly, lines);
      return;
    }
    generated.clear();
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Instr& i = assembly->instrs[k];
      if (i.op == Op::Comment || (i.op == Op::EmptyLine && i.note != NoteKind::None)) continue;
      generated.push_back({i, lines[k]});
    }
  } else if (std::strcmp(step, "peephole") == 0) {
    map_json = printed_map(*assembly, lines_after_rewriting(assembly->instrs));
  }
}

// Written with the C library rather than fernc's own output file, which
// takes the mode of an old file or the umask, and the browser's file
// system has neither.
void write_map(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return;
  const bool written = std::fwrite(map_json.data(), 1, map_json.size(), file) == map_json.size();
  if (std::fclose(file) != 0 || !written) std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--source-map") != 0) return fern::run_compiler(argc, argv);
  const std::string map_file = argv[2];
  argv[2] = argv[0];
  fern::observe_representations(observe);
  const int status = fern::run_compiler(argc - 2, argv + 2);
  // The map is extra: when it cannot be written, the page shows the
  // assembly without it.
  if (status == 0 && !map_json.empty()) write_map(map_file);
  return status;
}
