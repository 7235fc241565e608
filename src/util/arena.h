// Bump allocation for tree nodes, node lists, annotations and types. The
// tree of one phase shares its unchanged parts with the tree before it, so
// nodes are allocated in generations: after a phase the live tree is copied
// into a fresh generation and the previous one is released whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <span>
#include <utility>

namespace fern {

// The current generation.
std::pmr::memory_resource& arena();

// Memory that is never released (interned names).
std::pmr::memory_resource& permanent_arena();

// Sends every later allocation to a fresh generation. The one before stays
// valid until release_previous_generation().
void start_new_generation();
void release_previous_generation();

// Free chunks are kept for the next generations, which then need not fault
// in fresh memory. Once no more trees are built, they are given back, so
// that what is allocated elsewhere does not come on top of them.
void release_free_chunks();

// The memory the current generation holds, in bytes.
std::size_t generation_bytes();

// Memory outside the generations for what is made once and then shared by
// every later tree (the source locations the parser records): copying a
// generation leaves it where it is. Null when it is exhausted or could not
// be reserved; the caller then allocates in the generation.
void* lasting_alloc(std::size_t size, std::size_t align);

// Whether p points into lasting memory.
bool is_lasting(const void* p);

// The lasting memory in use, in bytes.
std::size_t lasting_bytes();

// Drops all lasting memory, for a process that compiles again once no tree
// of the previous compilation is used any more.
void release_lasting_memory();

namespace detail {
// The free part of the current generation's newest chunk; allocation bumps
// it inline and calls out only when the chunk is full.
struct BumpCursor {
  std::uintptr_t next = 0;
  std::uintptr_t end = 0;
};
inline BumpCursor bump;
void* allocate_slow(std::size_t size, std::size_t align);

// One bit per possible chunk: set for the chunks of lasting memory. Chunks
// are 2 MiB, aligned, and lie below 2^48: 2^27 possible chunks.
inline constexpr unsigned kChunkShift = 21;
inline constexpr unsigned kChunkNumberBits = 48 - kChunkShift;
inline std::uint8_t* lasting_chunk_map = nullptr;
}  // namespace detail

inline bool is_lasting(const void* p) {
  const std::uintptr_t chunk = reinterpret_cast<std::uintptr_t>(p) >> detail::kChunkShift;
  if (detail::lasting_chunk_map == nullptr || chunk >> detail::kChunkNumberBits != 0) return false;
  return ((unsigned{detail::lasting_chunk_map[chunk >> 3]} >> (chunk & 7)) & 1u) != 0;
}

inline void* arena_alloc(std::size_t size, std::size_t align) {
  const std::uintptr_t at = (detail::bump.next + align - 1) & ~(std::uintptr_t{align} - 1);
  if (at + size <= detail::bump.end && at >= detail::bump.next) {
    detail::bump.next = at + size;
    return reinterpret_cast<void*>(at);
  }
  return detail::allocate_slow(size, align);
}

// Constructs a T in the arena. T must be trivially destructible: arena
// memory is never handed back object by object.
template <class T, class... A>
T* arena_new(A&&... a) {
  static_assert(std::is_trivially_destructible_v<T>);
  T* p = new (arena_alloc(sizeof(T), alignof(T))) T{std::forward<A>(a)...};
  if constexpr (requires { stamp_new(p); }) stamp_new(p);  // tree nodes note their epoch
  return p;
}

template <class T>
std::span<T> arena_array(std::size_t n) {
  static_assert(std::is_trivially_destructible_v<T>);
  if (n == 0) return {};
  T* p = static_cast<T*>(arena_alloc(sizeof(T) * n, alignof(T)));
  for (std::size_t i = 0; i < n; ++i) new (p + i) T{};
  return {p, n};
}

}  // namespace fern
