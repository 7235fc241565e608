// A name table for nested scopes: each name maps to the stack of its
// bindings, the newest visible. Every change is logged, so that a scope can
// be left by undoing the changes made since it was entered. That gives each
// function body the effect of its own copy of the tables at a cost linear
// in the number of changes.
//
// Names are dense small numbers, so the table is indexed by them directly;
// the stacks of all names share one array of entries, each linking to the
// binding it shadows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/name_table.h"
#include "base/symbol.h"

namespace fern {

template <class V>
class ScopedTable {
 public:
  // The newest binding of the name, or null.
  const V* top(Symbol name) const {
    const std::int32_t i = top_index(name);
    return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].value;
  }
  bool has(Symbol name) const { return top_index(name) >= 0; }

  void push(Symbol name, V value) {
    std::int32_t& top = top_slot(name);
    entries_.push_back({value, top});
    top = static_cast<std::int32_t>(entries_.size() - 1);
    log_.push_back({name, Change::Pushed, top, value});
  }

  // The entry stays in the array (hidden), so that undoing brings it back.
  void pop(Symbol name) {
    std::int32_t& top = top_slot(name);
    if (top < 0) return;
    const Entry& e = entries_[static_cast<std::size_t>(top)];
    log_.push_back({name, Change::Popped, top, e.value});
    top = e.shadowed;
  }

  // Replaces the newest binding; pushes one when there is none.
  void overwrite(Symbol name, V value) {
    const std::int32_t top = top_slot(name);
    if (top < 0) {
      push(name, value);
      return;
    }
    V& slot = entries_[static_cast<std::size_t>(top)].value;
    log_.push_back({name, Change::Overwrote, top, slot});
    slot = value;
  }

  std::size_t mark() const { return log_.size(); }

  // Undoes every change made since `mark`, newest first.
  void undo_to(std::size_t mark) {
    while (log_.size() > mark) {
      const Change c = log_.back();
      log_.pop_back();
      std::int32_t& top = top_slot(c.name);
      const auto entry = static_cast<std::size_t>(c.entry);
      switch (c.kind) {
        case Change::Pushed:
          // Every entry made after this one belongs to a change that has
          // been undone already.
          top = entries_[entry].shadowed;
          entries_.resize(entry);
          break;
        case Change::Popped: top = c.entry; break;
        case Change::Overwrote: entries_[entry].value = c.old; break;
      }
    }
  }

 private:
  struct Entry {
    V value;
    std::int32_t shadowed;  // the entry this one hides, or -1
  };
  struct Change {
    Symbol name;
    enum Kind : std::uint8_t { Pushed, Popped, Overwrote } kind;
    std::int32_t entry;  // the entry pushed, popped or overwritten
    V old;               // its value before the change
  };

  std::int32_t top_index(Symbol name) const { return tops_[name]; }
  std::int32_t& top_slot(Symbol name) { return tops_.at(name); }

  NameTable<std::int32_t> tops_{-1};  // by name: its newest entry, or -1
  std::vector<Entry> entries_;
  std::vector<Change> log_;
};

}  // namespace fern
