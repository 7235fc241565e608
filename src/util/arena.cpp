#include "util/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fern {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers a released generation is made inaccessible and never
// reused, so that any pointer into it that survived faults at once.
constexpr bool kQuarantine = true;
#else
constexpr bool kQuarantine = false;
#endif

// Chunks of memory straight from the kernel, aligned to huge pages and
// marked for them: a big tree then costs a few hundred page faults instead
// of one per 4 KiB. Released chunks of the standard size are kept and handed
// out again, so that later generations reuse memory that is already mapped.
class ChunkPool {
 public:
  static constexpr std::size_t kChunk = kHugePage;

  void* take(std::size_t size) {
    if (size == kChunk && !free_.empty()) {
      void* chunk = free_.back();
      free_.pop_back();
      return chunk;
    }
    return map_aligned(size);
  }

  void unmap_free_chunks() {
    for (void* chunk : free_) ::munmap(chunk, kChunk);
    free_.clear();
  }

  void give_back(void* chunk, std::size_t size) {
    if (kQuarantine) {
      ::mprotect(chunk, size, PROT_NONE);
    } else if (size == kChunk) {
      free_.push_back(chunk);
    } else {
      ::munmap(chunk, size);
    }
  }

 private:
  // A mapping of exactly `size` bytes that starts on a huge page.
  static void* map_aligned(std::size_t size) {
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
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

  std::vector<void*> free_;
};

ChunkPool& chunk_pool() {
  static auto* pool = new ChunkPool;  // leaked: nodes outlive static destruction
  return *pool;
}

// One generation: bump allocation in chunks from the pool; an object too
// big for a chunk gets a mapping of its own. Everything is handed back at
// once when the generation is released.
class Generation final : public std::pmr::memory_resource {
 public:
  Generation() = default;
  Generation(const Generation&) = delete;
  Generation& operator=(const Generation&) = delete;
  ~Generation() override {
    for (const Block& b : blocks_) chunk_pool().give_back(b.start, b.size);
  }

  std::size_t bytes() const {
    std::size_t total = 0;
    for (const Block& b : blocks_) total += b.size;
    return total;
  }

 private:
  struct Block {
    void* start;
    std::size_t size;
  };
  static constexpr std::size_t kLarge = ChunkPool::kChunk / 4;

  void* do_allocate(std::size_t bytes, std::size_t align) override {
    if (bytes >= kLarge) {
      const std::size_t size = round_up(bytes, kHugePage);
      void* block = chunk_pool().take(size);
      blocks_.push_back({block, size});
      return block;
    }
    std::uintptr_t at = round_up(detail::bump.next, align);
    if (detail::bump.next == 0 || at + bytes > detail::bump.end) {
      void* chunk = chunk_pool().take(ChunkPool::kChunk);
      blocks_.push_back({chunk, ChunkPool::kChunk});
      detail::bump.next = reinterpret_cast<std::uintptr_t>(chunk);
      detail::bump.end = detail::bump.next + ChunkPool::kChunk;
      at = round_up(detail::bump.next, align);
    }
    detail::bump.next = at + bytes;
    return reinterpret_cast<void*>(at);
  }

  void do_deallocate(void*, std::size_t, std::size_t) override {}  // freed with the generation
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::vector<Block> blocks_;  // the bump cursor works in the newest chunk
};

Generation* new_generation() { return new Generation; }

Generation* current = nullptr;
Generation* previous = nullptr;

}  // namespace

std::pmr::memory_resource& arena() {
  if (current == nullptr) current = new_generation();
  return *current;
}

std::pmr::memory_resource& permanent_arena() {
  static auto* resource = new std::pmr::monotonic_buffer_resource(std::size_t{1} << 16);
  return *resource;
}

void start_new_generation() {
  release_previous_generation();
  previous = current;
  current = new_generation();
  detail::bump = {};  // the next allocation takes a chunk of the new generation
}

std::size_t generation_bytes() { return current == nullptr ? 0 : current->bytes(); }

void* detail::allocate_slow(std::size_t size, std::size_t align) { return arena().allocate(size, align); }

void release_previous_generation() {
  delete previous;  // hands its chunks back to the pool
  previous = nullptr;
}

void release_free_chunks() { chunk_pool().unmap_free_chunks(); }

// ---------------------------------------------------------------- lasting memory

namespace {

// Lasting memory is bump-allocated in chunks of the pool, like a
// generation, but is never copied or released with one. A map with one bit
// per possible chunk address tells lasting chunks from the others; it is
// reserved whole and only its touched pages take memory.
class LastingMemory {
 public:
  void* allocate(std::size_t size, std::size_t align) {
    std::uintptr_t at = round_up(next_, align);
    if (next_ == 0 || at + size > end_) {
      if (size > ChunkPool::kChunk / 4 || !new_chunk()) return nullptr;
      at = round_up(next_, align);
    }
    next_ = at + size;
    return reinterpret_cast<void*>(at);
  }

  std::size_t bytes() const { return chunks_.size() * ChunkPool::kChunk; }

  void release() {
    for (void* chunk : chunks_) {
      mark(chunk, false);
      chunk_pool().give_back(chunk, ChunkPool::kChunk);
    }
    chunks_.clear();
    next_ = end_ = 0;
  }

 private:
  static constexpr unsigned kChunkShift = detail::kChunkShift;
  static constexpr std::size_t kPossibleChunks = std::size_t{1} << detail::kChunkNumberBits;
  static_assert(ChunkPool::kChunk == std::size_t{1} << kChunkShift);

  bool new_chunk() {
    if (!map_ready()) return false;
    void* chunk = chunk_pool().take(ChunkPool::kChunk);
    if (reinterpret_cast<std::uintptr_t>(chunk) >> kChunkShift >= kPossibleChunks) {
      chunk_pool().give_back(chunk, ChunkPool::kChunk);
      return false;
    }
    chunks_.push_back(chunk);
    mark(chunk, true);
    next_ = reinterpret_cast<std::uintptr_t>(chunk);
    end_ = next_ + ChunkPool::kChunk;
    return true;
  }

  bool map_ready() {
    if (detail::lasting_chunk_map != nullptr) return true;
    if (tried_) return false;
    tried_ = true;
    void* map = ::mmap(nullptr, kPossibleChunks / 8, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return false;
    detail::lasting_chunk_map = static_cast<std::uint8_t*>(map);
    return true;
  }

  static void mark(void* chunk, bool lasting) {
    const std::uintptr_t i = reinterpret_cast<std::uintptr_t>(chunk) >> kChunkShift;
    const auto bit = static_cast<std::uint8_t>(1u << (i & 7));
    std::uint8_t& byte = detail::lasting_chunk_map[i >> 3];
    byte = static_cast<std::uint8_t>(lasting ? byte | bit : byte & ~bit);
  }

  std::vector<void*> chunks_;
  std::uintptr_t next_ = 0;
  std::uintptr_t end_ = 0;
  bool tried_ = false;
};

LastingMemory& lasting_memory() {
  static auto* memory = new LastingMemory;  // leaked: nodes outlive static destruction
  return *memory;
}

}  // namespace

void* lasting_alloc(std::size_t size, std::size_t align) { return lasting_memory().allocate(size, align); }

std::size_t lasting_bytes() { return lasting_memory().bytes(); }

void release_lasting_memory() { lasting_memory().release(); }

}  // namespace fern
