#include "output/sink.h"

namespace fern {

void write_stderr(std::string_view s) {
  if (!s.empty()) std::fwrite(s.data(), 1, s.size(), stderr);
}

}  // namespace fern
