// Bump allocation for everything that lives as long as the compilation:
// tree nodes, node lists, annotations, types and interned names.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <span>
#include <utility>

namespace fern {

std::pmr::memory_resource& arena();

inline void* arena_alloc(std::size_t size, std::size_t align) {
  return arena().allocate(size, align);
}

// Constructs a T in the arena. T must be trivially destructible: arena
// memory is never handed back object by object.
template <class T, class... A>
T* arena_new(A&&... a) {
  static_assert(std::is_trivially_destructible_v<T>);
  return new (arena_alloc(sizeof(T), alignof(T))) T{std::forward<A>(a)...};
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
