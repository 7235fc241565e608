// The process that serves the protocol: it reads the client's messages on
// standard input and answers on standard output. fernls runs it as a child
// that it restarts when it crashes (see supervisor.h).
#pragma once

namespace fern::lsp {

// The descriptor on which a worker reports the job it starts: "M n" (the
// n-th message it read, from 1), "W <uri as JSON>" (diagnostics or an
// analysis between messages), and "E" when the job has ended. A crash
// after a start and before its end is that job's.
inline constexpr int kJobReportFd = 3;

// Serves until the exit notification or the end of the input; the exit
// status.
int run_worker();

}  // namespace fern::lsp
