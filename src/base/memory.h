// Memory for the compiler's large arrays: the tree's nodes, lists and
// tables, and the instructions. A large program fills hundreds of
// megabytes of them, and touching so much memory one small page at a time
// costs more than the phases' own work: blocks of kLargeBlock bytes and
// more therefore come straight from the system, asked for in huge pages
// where it has them. Smaller blocks come from the usual heap. Nothing
// else in the compiler needs to know: it names its arrays LargeArray.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace fern {

inline constexpr std::size_t kLargeBlock = std::size_t{2} << 20;

// A block of at least kLargeBlock bytes, and its release with the same
// size. Throws std::bad_alloc when the system has no memory left.
void* allocate_large(std::size_t bytes);
void release_large(void* p, std::size_t bytes) noexcept;

template <class T> struct LargeArrayAllocator {
  using value_type = T;

  LargeArrayAllocator() = default;
  template <class U> LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kLargeBlock) return static_cast<T*>(allocate_large(bytes));
    return static_cast<T*>(::operator new(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kLargeBlock) {
      release_large(p, bytes);
    } else {
      ::operator delete(p);
    }
  }

  template <class U> friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator<U>&) { return true; }
};

template <class T> using LargeArray = std::vector<T, LargeArrayAllocator<T>>;
using LargeString = std::basic_string<char, std::char_traits<char>, LargeArrayAllocator<char>>;

}  // namespace fern
