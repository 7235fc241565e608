/*
 * Sends write_stderr's text to the innermost live StderrDiversion on the calling thread, otherwise
 * to stderr; each diversion remembers the one it hid and restores it when destroyed.
 */
#include "output/sink.h"

namespace fern {

namespace {
thread_local StderrDiversion* diversion = nullptr;
}  // namespace

StderrDiversion::StderrDiversion(Receiver receiver) : receiver_(std::move(receiver)), outer_(diversion) {
  diversion = this;
}

StderrDiversion::~StderrDiversion() { diversion = outer_; }

void write_stderr(std::string_view s) {
  if (s.empty()) return;
  if (diversion != nullptr) {
    diversion->receiver_(s);
    return;
  }
  std::fwrite(s.data(), 1, s.size(), stderr);
}

}  // namespace fern
