// The compiler's process: the command line, then the pipeline on a thread
// with a large stack, then the exit status.
#include "main/driver.h"
#include "base/messages.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "globals/args.h"
#include "globals/stack.h"
#include "main/cli.h"
#include "main/pipeline.h"
#include "phases/parse/lexer.h"
#include "phases/parse/parser.h"
#include "phases/phases.h"
#include "base/errors.h"
#include "diag/diagnostics.h"
#include "output/files.h"
#include "output/sink.h"

namespace {

// The phases recurse over the tree; the parser bounds its depth by a fixed
// budget, and the pipeline runs on a stack that is large enough for it. The
// memory is only reserved: pages are touched as the recursion gets there.
// Where so much address space is refused, the compiler says so rather than
// run with a smaller budget, which would reject programs that compile
// elsewhere.

void fail(const std::string& message) {
  fern::write_stderr("fernc: " + message + "\n");
}

// Writing the output over the input would destroy the program: refused
// before anything runs, whatever path names the input (the file itself, or
// standard input redirected from it).
void refuse_output_over_input() {
  const auto& out = fern::args.outfile;
  if (!out) return;
  const bool same = fern::args.infile ? fern::same_file(*fern::args.infile, *out) : fern::same_file(STDIN_FILENO, *out);
  if (same) throw fern::FatalError(fern::Error::msg(fern::message(fern::Msg::OutputIsInput, {*out})));
}

int run_guarded() {
  try {
    refuse_output_over_input();
    fern::run_pipeline();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      fail(fern::message(fern::Msg::StdoutWriteError, {std::strerror(errno)}));
      return 2;
    }
    return 0;
  } catch (const fern::FatalError& e) {
    fern::print_error(e.error());
    return 1;
  } catch (const fern::InvalidNode& e) {
    fail(fern::message(fern::Msg::InternalError, {e.what()}));
  } catch (const fern::InvalidInput& e) {
    fail(fern::message(fern::Msg::InternalError, {e.what()}));
  } catch (const fern::SystemError& e) {
    fail(fern::message(fern::Msg::SystemFailure, {e.what()}));
  } catch (const fern::ScanFailure& e) {
    fail(fern::message(fern::Msg::LexingFailed, {e.what()}));
  } catch (const std::bad_alloc&) {
    fail(fern::message(fern::Msg::OutOfMemory));
  } catch (const std::exception& e) {
    fail(fern::message(fern::Msg::InternalError, {e.what()}));
  } catch (...) {
    fail(fern::message(fern::Msg::UnknownInternalError));
  }
  return 2;
}

void* pipeline_thread(void* status) {
  *static_cast<int*>(status) = run_guarded();
  return nullptr;
}

// Runs the pipeline on a thread of its own with a large stack; the calling
// thread only waits. False when no such thread could be started.
bool run_on_large_stack(int& status) {
#ifdef __EMSCRIPTEN__
  // WebAssembly in the browser has no threads here: the pipeline runs on
  // the worker's own stack, which the web build's smaller budget
  // (FERN_NESTING_UNITS) is measured to fit.
  static_cast<void>(pipeline_thread);
  fern::pipeline_stack_bytes = fern::kPipelineStackBytes;
  status = run_guarded();
  return true;
#else
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  fern::pipeline_stack_bytes = fern::kPipelineStackBytes;
  const bool started = pthread_attr_setstacksize(&attr, fern::kPipelineStackBytes) == 0 &&
                       pthread_create(&thread, &attr, pipeline_thread, &status) == 0;
  pthread_attr_destroy(&attr);
  return started && pthread_join(thread, nullptr) == 0;
#endif
}

}  // namespace

int fern::run_compiler(int argc, char** argv) {
  fern::parse_args(argc, argv);
  fern::load::init();

  int status = 2;
  if (!run_on_large_stack(status)) {
    fail(fern::message(fern::Msg::NoStack, {std::to_string(fern::kPipelineStackBytes >> 20)}));
    status = 2;
  }
  std::fflush(stdout);
  return status;
}
