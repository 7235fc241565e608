// A name table for nested scopes: each name maps to the stack of its
// bindings, the newest visible. Every change is logged, so that a scope can
// be left by undoing the changes made since it was entered. That gives each
// function body the effect of its own copy of the tables at a cost linear in
// the number of changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "types/symbol.h"

namespace fern {

template <class V>
class ScopedTable {
 public:
  // The newest binding of the name, or null.
  const V* top(Symbol name) const {
    auto it = stacks_.find(name.id());
    return it == stacks_.end() || it->second.empty() ? nullptr : &it->second.back();
  }
  bool has(Symbol name) const { return top(name) != nullptr; }

  void push(Symbol name, V value) {
    stacks_[name.id()].push_back(value);
    log_.push_back({name, Change::Pushed, value});
  }

  void pop(Symbol name) {
    std::vector<V>& stack = stacks_[name.id()];
    if (stack.empty()) return;
    log_.push_back({name, Change::Popped, stack.back()});
    stack.pop_back();
  }

  // Replaces the newest binding; pushes one when there is none.
  void overwrite(Symbol name, V value) {
    std::vector<V>& stack = stacks_[name.id()];
    if (stack.empty()) {
      push(name, value);
      return;
    }
    log_.push_back({name, Change::Overwrote, stack.back()});
    stack.back() = value;
  }

  std::size_t mark() const { return log_.size(); }

  // Undoes every change made since `mark`, newest first.
  void undo_to(std::size_t mark) {
    while (log_.size() > mark) {
      const Change c = log_.back();
      log_.pop_back();
      std::vector<V>& stack = stacks_[c.name.id()];
      switch (c.kind) {
        case Change::Pushed: stack.pop_back(); break;
        case Change::Popped: stack.push_back(c.old); break;
        case Change::Overwrote: stack.back() = c.old; break;
      }
    }
  }

 private:
  struct Change {
    Symbol name;
    enum Kind : std::uint8_t { Pushed, Popped, Overwrote } kind;
    V old;  // the value pushed, popped or overwritten
  };

  std::unordered_map<std::uint32_t, std::vector<V>> stacks_;
  std::vector<Change> log_;
};

}  // namespace fern
