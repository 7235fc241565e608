#include "util/arena.h"

namespace fern {

std::pmr::memory_resource& arena() {
  // Chunks grow geometrically from 1 MiB; the resource is deliberately leaked
  // so that nodes stay valid during static destruction.
  static auto* resource = new std::pmr::monotonic_buffer_resource(std::size_t{1} << 20);
  return *resource;
}

}  // namespace fern
