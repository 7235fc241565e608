// fernls as its client starts it: a supervisor that passes the client's
// messages to a worker process (worker.h) and the worker's answers back.
//
// A crash of the worker (a fault in the compiler or in the server) ends
// that process only. The supervisor answers the request that was running
// with an error, starts a new worker, gives it the session as it is
// (initialize, the open documents with their text of now) and sends it the
// requests that were waiting. A document whose analysis crashed is left
// out, with a diagnostic that says so, until it changes.
#pragma once

namespace fern::lsp {

// The argument that makes fernls a worker.
inline constexpr const char* kWorkerArgument = "--worker";

// Serves the client on standard input and output until the exit
// notification or the end of the input; the exit status.
int run_supervisor();

}  // namespace fern::lsp
