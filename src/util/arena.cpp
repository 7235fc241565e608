#include "util/arena.h"

#include <sys/mman.h>

#include <cstdint>

namespace fern {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Hands the arena large chunks straight from the kernel, aligned to huge
// pages and marked for them: a big tree then costs a few hundred page faults
// instead of one per 4 KiB.
class ChunkSource final : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t align) override {
    if (bytes < kHugePage || align > kHugePage) return std::pmr::new_delete_resource()->allocate(bytes, align);
    const std::size_t size = round_up(bytes, kHugePage);
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    // Trim the mapping to a huge-page-aligned block of exactly `size` bytes.
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = round_up(start, kHugePage);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + size;
    const std::uintptr_t end = start + size + kHugePage;
    if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
    void* block = reinterpret_cast<void*>(aligned);
    ::madvise(block, size, MADV_HUGEPAGE);  // advice only: failure is harmless
    return block;
  }

  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
    if (bytes < kHugePage || align > kHugePage) return std::pmr::new_delete_resource()->deallocate(p, bytes, align);
    ::munmap(p, round_up(bytes, kHugePage));
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

std::pmr::memory_resource& arena() {
  // Chunks grow geometrically from 2 MiB; the resource is deliberately leaked
  // so that nodes stay valid during static destruction.
  static auto* source = new ChunkSource;
  static auto* resource = new std::pmr::monotonic_buffer_resource(kHugePage, source);
  return *resource;
}

}  // namespace fern
