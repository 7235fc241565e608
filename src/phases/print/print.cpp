// The dump printer: writes any representation to standard error between
// separator lines and hands it on unchanged.
#include <cstdio>

#include "phases/phases.h"
#include "output/assembly.h"
#include "output/source_printer.h"
#include "diag/diagnostics.h"
#include "output/sink.h"

namespace fern::print {
namespace {

void separator() { write_stderr(std::string(kSeparator) + "\n"); }

}  // namespace

Ir phase(Ir ir) {
  if (const auto* fc = std::get_if<IrFileContent>(&ir)) {
    separator();
    write_stderr(fc->name + ":\n\n");
    write_stderr(fc->text);
    write_stderr("\n");
    separator();
  } else if (const auto* flat = std::get_if<IrTree>(&ir)) {
    separator();
    print_node(stderr, flat->tree, flat->root);
    write_stderr("\n");
    separator();
  } else if (const auto* assembly = std::get_if<IrAssembly>(&ir)) {
    separator();
    write_stderr(assembly_text(assembly->instrs, assembly->tree));
    separator();
  }
  return ir;
}

}  // namespace fern::print
