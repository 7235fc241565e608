// fernls: the Fern language server, speaking the Language Server Protocol
// on standard input and output. Started by an editor, it supervises a
// worker process, itself started again with kWorkerArgument.
#include <cstring>

#include "lsp/supervisor.h"
#include "lsp/worker.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], fern::lsp::kWorkerArgument) == 0) return fern::lsp::run_worker();
  return fern::lsp::run_supervisor();
}
