#include "base/memory.h"

#include <cstdint>

#ifndef __EMSCRIPTEN__
#include <sys/mman.h>
#endif

namespace fern {

#ifdef __EMSCRIPTEN__

// The browser's memory has no pages to ask for.
void* allocate_large(std::size_t bytes) { return ::operator new(bytes); }
void release_large(void* p, std::size_t) noexcept { ::operator delete(p); }

#else

namespace {

// Huge pages back only whole, aligned stretches of kLargeBlock bytes.
std::size_t rounded(std::size_t bytes) { return (bytes + kLargeBlock - 1) & ~(kLargeBlock - 1); }

}  // namespace

void* allocate_large(std::size_t bytes) {
  const std::size_t size = rounded(bytes);
  // One block more than asked, so that an aligned stretch lies inside;
  // what lies outside it is given back at once.
  void* raw = ::mmap(nullptr, size + kLargeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kLargeBlock - 1) & ~(std::uintptr_t{kLargeBlock} - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = start + size + kLargeBlock;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* p = reinterpret_cast<void*>(aligned);
  ::madvise(p, size, MADV_HUGEPAGE);  // a hint: without huge pages the block works all the same
  return p;
}

void release_large(void* p, std::size_t bytes) noexcept { ::munmap(p, rounded(bytes)); }

#endif

}  // namespace fern
