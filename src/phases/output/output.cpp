// The output phase: the assembly text, to the file named with -o in
// pieces as it is made, or whole to standard output, which gets nothing
// unless all of it could be made.
#include "base/errors.h"
#include "globals/args.h"
#include "output/assembly.h"
#include "output/files.h"
#include "phases/phases.h"

namespace fern::output {

Ir phase(Ir ir) {
  const auto* assembly = std::get_if<IrAssembly>(&ir);
  if (assembly == nullptr) throw InvalidInput("output");
  if (args.outfile) {
    OutputFile file(*args.outfile);
    write_assembly(assembly->instrs, assembly->tree, [&file](std::string_view piece) { file.write(piece); });
    file.commit();
  } else {
    write_standard_output(assembly_text(assembly->instrs, assembly->tree));
  }
  return IrEmpty{};
}

}  // namespace fern::output
