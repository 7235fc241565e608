// Memory for the compiler's large arrays: the tree's nodes, lists and
// tables, and the instructions. A large program fills hundreds of
// megabytes of them, and touching so much memory one small page at a time
// costs more than the phases' own work: blocks of kLargeBlock bytes and
// more therefore come straight from the system, the larger of them (16 MiB
// and more) asked for in huge pages where it has them. Smaller blocks come
// from the usual heap. Nothing
// else in the compiler needs to know: it names its arrays LargeArray.
//
// A LargeArray that outgrows its block moves to a bigger one without a
// copy: the system moves its pages, so the old and the new block are never
// resident side by side, and growing costs no more than the pages it adds.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace fern {

inline constexpr std::size_t kLargeBlock = std::size_t{2} << 20;

// A block of at least kLargeBlock bytes, and its release with the same
// size. Throws std::bad_alloc when the system has no memory left.
void* allocate_large(std::size_t bytes);
void release_large(void* p, std::size_t bytes) noexcept;

// Blocks for LargeArray, of any size: small ones from the heap, large ones
// as above. resize_block keeps the first `used` bytes; a large block that
// grows keeps its pages where they are or has them moved, not copied.
void* allocate_block(std::size_t bytes);
void* resize_block(void* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t used);
void release_block(void* p, std::size_t bytes) noexcept;

// How far an array in a block of `capacity` bytes, filled to `used` bytes
// and about to be filled to `needed`, may now be filled without further
// help: a block with pages of its own (from 128 KiB up to the blocks in
// huge pages) has the pages up to `needed`, and at least its next stretch
// of them, made resident in one request (a page fault costs more than the
// page it brings); any other block is ready whole.
std::size_t prepare_pages(void* block, std::size_t used, std::size_t needed, std::size_t capacity);

// Makes the pages of [p, p + bytes) resident in one request, where the
// system can: for a buffer that is about to be written whole.
void make_resident(void* p, std::size_t bytes) noexcept;

// The block's bytes from `used` to `capacity` hold nothing needed any
// more: the pages among them that are the block's own go back to the
// system (and read as zeros when written again).
void release_unused_pages(void* block, std::size_t used, std::size_t capacity) noexcept;

// A growable array of plain values (the subset of std::vector that the
// compiler uses).
template <class T> class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  LargeArray() = default;
  LargeArray(std::initializer_list<T> items) { append(items.begin(), items.size()); }
  LargeArray(const LargeArray& other) { append(other.data_, other.size_); }
  LargeArray(LargeArray&& other) noexcept { swap(other); }
  LargeArray& operator=(LargeArray other) noexcept {
    swap(other);
    return *this;
  }
  ~LargeArray() {
    if (data_ != nullptr) release_block(data_, capacity_ * sizeof(T));
  }
  void swap(LargeArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(ready_, other.ready_);
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void clear() { size_ = 0; }
  // A resize to fewer that gives the pages beyond the new end back.
  void shrink(std::size_t n) {
    size_ = n;
    if (data_ != nullptr) release_unused_pages(data_, size_ * sizeof(T), capacity_ * sizeof(T));
    ready_ = size_;
  }

  void push_back(const T& value) {
    if (size_ == ready_) {
      const T copy = value;  // the value may lie in the block that moves
      make_room(size_ + 1);
      data_[size_++] = copy;
      return;
    }
    data_[size_++] = value;
  }
  template <class... Fields> T& emplace_back(Fields&&... fields) {
    push_back(T(std::forward<Fields>(fields)...));
    return back();
  }
  void append(const T* items, std::size_t count) {
    if (size_ + count > ready_) make_room(size_ + count);
    if (count != 0) std::memcpy(static_cast<void*>(data_ + size_), items, count * sizeof(T));
    size_ += count;
  }
  // Room for `count` more elements at the end, left for the caller to
  // write; a resize to fewer gives back what it did not use.
  T* append_uninitialized(std::size_t count) {
    if (size_ + count > ready_) make_room(size_ + count);
    T* at = data_ + size_;
    size_ += count;
    return at;
  }
  void resize(std::size_t n) { resize(n, T()); }
  void resize(std::size_t n, const T& value) {
    const T copy = value;
    if (n > ready_) make_room(n);
    for (std::size_t i = size_; i < n; ++i) data_[i] = copy;
    size_ = n;
  }

 private:
  // Room for `needed` elements, and pages ready for at least as many: the
  // rare way out of the appends, kept out of line so that they stay small.
  [[gnu::noinline]] void make_room(std::size_t needed) {
    if (needed > capacity_) grow(needed);
    if (needed > ready_)
      ready_ = prepare_pages(data_, size_ * sizeof(T), needed * sizeof(T), capacity_ * sizeof(T)) / sizeof(T);
    if (needed > ready_) ready_ = capacity_;  // a stretch shorter than what is asked for at once
  }
  void grow(std::size_t needed) {
    std::size_t n = capacity_ < 8 ? 8 : capacity_ * 2;
    if (n < needed) n = needed;
    reallocate(n);
  }
  void reallocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = data_ == nullptr ? allocate_block(n * sizeof(T))
                                   : resize_block(data_, capacity_ * sizeof(T), n * sizeof(T), size_ * sizeof(T));
    data_ = static_cast<T*>(block);
    capacity_ = n;
    ready_ = size_;  // what lies beyond is prepared when it is reached
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t ready_ = 0;  // size_ <= ready_ <= capacity_: below it, no need to prepare pages
};

// The allocator of LargeString.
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

using LargeString = std::basic_string<char, std::char_traits<char>, LargeArrayAllocator<char>>;

}  // namespace fern
