// A test hook that makes the worker crash as a fault in the compiler
// would: with FERNLS_TEST_CRASH_ON_REQUEST=<method>, on every request of
// that method; with FERNLS_TEST_CRASH_ON_TEXT=<text>, whenever the text of
// a document that is analysed or compiled contains it. Without those
// variables (as for every user) it does nothing.
#pragma once

#include <string_view>

namespace fern::lsp {

void crash_if_testing_request(std::string_view method);
void crash_if_testing_text(std::string_view text);

}  // namespace fern::lsp
