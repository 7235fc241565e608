// A value for every name, in an array indexed by the name's number. Names
// are numbered densely as they are interned, so a lookup is one load and
// the array is as long as the largest name given a value; a name without
// one reads as the table's default.
#pragma once

#include <cstddef>

#include "base/memory.h"
#include "base/symbol.h"

namespace fern {

template <class T>
class NameTable {
 public:
  explicit NameTable(T absent = T()) : absent_(absent) {}

  const T& operator[](Symbol name) const { return name.id() < values_.size() ? values_[name.id()] : absent_; }

  // The name's value, to be changed; the default until it is.
  T& at(Symbol name) {
    // Fresh names keep coming: growing by half again keeps the copies
    // linear in the largest number.
    if (name.id() >= values_.size()) values_.resize(std::size_t{name.id()} + 1 + values_.size() / 2, absent_);
    return values_[name.id()];
  }

 private:
  LargeArray<T> values_;
  T absent_;
};

}  // namespace fern
