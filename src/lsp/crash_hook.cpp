/*
 * Reads each of two environment variables once, on its first call, and crashes the process when a
 * request's method equals the first or a document's text contains the second; an unset or empty
 * variable turns its check off.
 */
#include "lsp/crash_hook.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace fern::lsp {
namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// A segmentation fault, the crash the isolation exists for.
[[noreturn]] void crash() {
  std::raise(SIGSEGV);
  // std::raise returns when SIGSEGV is ignored or handled, so abort still ends the process.
  std::abort();
}

}  // namespace

void crash_if_testing_request(std::string_view method) {
  static const std::string crashing_method = setting("FERNLS_TEST_CRASH_ON_REQUEST");
  if (!crashing_method.empty() && method == crashing_method) crash();
}

void crash_if_testing_text(std::string_view text) {
  static const std::string crashing_text = setting("FERNLS_TEST_CRASH_ON_TEXT");
  if (!crashing_text.empty() && text.find(crashing_text) != std::string_view::npos) crash();
}

}  // namespace fern::lsp
