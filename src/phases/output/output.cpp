// The output phase: the assembly text, built whole in memory and written at
// once to standard output or to the file named with -o.
#include "globals/args.h"
#include "phases/phases.h"
#include "output/assembly.h"
#include "base/errors.h"
#include "output/files.h"

namespace fern::output {

Ir phase(Ir ir) {
  const auto* assembly = std::get_if<IrAssembly>(&ir);
  if (assembly == nullptr) throw InvalidInput("output");
  const std::string text = assembly_text(assembly->instrs, assembly->tree);
  if (args.outfile) {
    write_output_file(*args.outfile, text);
  } else {
    write_standard_output(text);
  }
  return IrEmpty{};
}

}  // namespace fern::output
