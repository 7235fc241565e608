// The size of the stack that the pipeline runs on; the parser derives its
// nesting limits from it.
#pragma once

#include <cstddef>

namespace fern {

// The driver sets it when it starts the pipeline's thread; otherwise a
// thread's usual 8 MiB is assumed.
inline std::size_t pipeline_stack_bytes = std::size_t{8} << 20;

}  // namespace fern
