#include "base/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef __EMSCRIPTEN__
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace fern {

namespace {

bool is_large(std::size_t bytes) { return bytes >= kLargeBlock; }

// The heap hands out blocks of 128 KiB and more as mappings of their own
// (see below); smaller ones share its pages.
constexpr std::size_t kHeapBound = std::size_t{128} << 10;

void* heap_block(void* p, std::size_t bytes) {
  void* q = std::realloc(p, bytes == 0 ? 1 : bytes);
  if (q == nullptr) throw std::bad_alloc();
  return q;
}

// A large block grown to new_bytes; the first `used` bytes are kept.
void* grow_large(void* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t used);

// Copies what a block holds to the block that replaces it, whose pages
// come in one request rather than one fault each.
void move_contents(void* to, const void* from, std::size_t used) {
  make_resident(to, used);
  std::memcpy(to, from, used);
}

}  // namespace

void* allocate_block(std::size_t bytes) { return is_large(bytes) ? allocate_large(bytes) : heap_block(nullptr, bytes); }

void* resize_block(void* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t used) {
  if (!is_large(new_bytes)) {
    // The heap moves a block that leaves its shared pages by a copy of its
    // own; a block with pages of its own grows by moving them.
    const bool leaves_shared_pages = old_bytes < kHeapBound && new_bytes >= kHeapBound;
    if (!is_large(old_bytes) && !leaves_shared_pages) return heap_block(p, new_bytes);
    void* q = heap_block(nullptr, new_bytes);
    move_contents(q, p, used);
    release_block(p, old_bytes);
    return q;
  }
  if (is_large(old_bytes)) return grow_large(p, old_bytes, new_bytes, used);
  void* q = allocate_large(new_bytes);
  move_contents(q, p, used);
  std::free(p);
  return q;
}

void release_block(void* p, std::size_t bytes) noexcept {
  if (is_large(bytes)) {
    release_large(p, bytes);
  } else {
    std::free(p);
  }
}

#ifdef __EMSCRIPTEN__

// The browser's memory has no pages to ask for.
std::size_t prepare_pages(void*, std::size_t, std::size_t, std::size_t capacity) { return capacity; }
void make_resident(void*, std::size_t) noexcept {}
void release_unused_pages(void*, std::size_t, std::size_t) noexcept {}
void* allocate_large(std::size_t bytes) { return ::operator new(bytes); }
void release_large(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {
void* grow_large(void* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t used) {
  void* q = allocate_large(new_bytes);
  std::memcpy(q, p, used);
  release_large(p, old_bytes);
  return q;
}
}  // namespace

#else

namespace {

// Blocks of kHeapBound bytes and more go back to the system when freed.
// By default that bound rises to the size of the largest such block freed
// (the source text, after parsing), and later blocks of up to that size
// stay in the heap, which keeps what they leave behind: a run's peak grows
// by several percent.
#ifdef M_MMAP_THRESHOLD
[[maybe_unused]] const bool kHeapBoundFixed = ::mallopt(M_MMAP_THRESHOLD, kHeapBound) == 1;
#endif

// Huge pages back only whole, aligned stretches of kLargeBlock bytes.
std::size_t rounded(std::size_t bytes) { return (bytes + kLargeBlock - 1) & ~(kLargeBlock - 1); }

// Huge pages pay only in blocks much larger than one: each block's last huge
// page is resident whole, however little of it is used, and a small
// program's many arrays would hold more such slack than data.
constexpr std::size_t kHugePagesFrom = std::size_t{16} << 20;

void advise_huge_pages(void* p, std::size_t size) {
  if (size >= kHugePagesFrom) ::madvise(p, size, MADV_HUGEPAGE);  // a hint: the block works all the same without
}

constexpr std::size_t kPage = 4096;

// Pages made resident at once: few enough that an array holds little that
// it does not use, many enough that their faults no longer count.
constexpr std::size_t kPrepareStep = std::size_t{128} << 10;

}  // namespace

// Only whole pages inside the range: a page it shares with another
// block is that block's to make resident.
void make_resident(void* p, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t from = (start + kPage - 1) & ~std::uintptr_t{kPage - 1};
  const std::uintptr_t to = (start + bytes) & ~std::uintptr_t{kPage - 1};
  // A hint as well: where the system does not know it, the pages come by
  // faults as before.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

// A heap block below kHeapBound shares its pages: none is given back.
void release_unused_pages(void* block, std::size_t used, std::size_t capacity) noexcept {
  if (capacity < kHeapBound) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t from = (start + used + kPage - 1) & ~std::uintptr_t{kPage - 1};
  const std::uintptr_t to = (start + capacity) & ~std::uintptr_t{kPage - 1};
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

std::size_t prepare_pages(void* block, std::size_t used, std::size_t needed, std::size_t capacity) {
  if (capacity < kHeapBound || rounded(capacity) >= kHugePagesFrom) return capacity;
  const std::size_t step = std::clamp(used / 8, kPage, kPrepareStep);  // little slack in a small program's arrays
  const std::size_t to = std::min(capacity, std::max(needed, used + step));
  // Whole pages only: the page that holds `used` is resident already, or
  // comes by one fault.
  make_resident(static_cast<char*>(block) + used, to - used);
  return to;
}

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
  advise_huge_pages(p, size);
  return p;
}

void release_large(void* p, std::size_t bytes) noexcept { ::munmap(p, rounded(bytes)); }

namespace {

// The block grows where it lies when the addresses after it are free;
// otherwise its pages move to the front of a new aligned block.
void* grow_large(void* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t used) {
  const std::size_t old_size = rounded(old_bytes), new_size = rounded(new_bytes);
  if (new_size <= old_size) return p;
  if (::mremap(p, old_size, new_size, 0) != MAP_FAILED) {
    advise_huge_pages(p, new_size);
    return p;
  }
  void* q = allocate_large(new_bytes);
  if (::mremap(p, old_size, old_size, MREMAP_MAYMOVE | MREMAP_FIXED, q) == MAP_FAILED) {
    move_contents(q, p, used);
    ::munmap(p, old_size);
  }
  advise_huge_pages(q, new_size);
  return q;
}

}  // namespace

#endif

}  // namespace fern
