// Diagnostic values and the exceptions of the compiler.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "types/ast.h"

namespace fern {

// A diagnostic: nothing more to print, a message without location, a message
// at a source location, or a message about a tree node (located by the node).
struct Error {
  enum class Kind { NoMsg, Msg, LocMsg, NodeMsg };

  Kind kind = Kind::NoMsg;
  std::string text;
  Loc loc;
  const Node* node = nullptr;

  static Error no_msg() { return {}; }
  static Error msg(std::string text) { return {Kind::Msg, std::move(text), {}, nullptr}; }
  static Error loc_msg(const Loc& loc, std::string text) { return {Kind::LocMsg, std::move(text), loc, nullptr}; }
  static Error node_msg(const Node* node, std::string text) { return {Kind::NodeMsg, std::move(text), {}, node}; }
};

using ErrorList = std::vector<Error>;

// The one user-facing failure: the pipeline prints the carried error and
// ends the run with status 1.
class FatalError : public std::exception {
 public:
  explicit FatalError(Error error) : error_(std::move(error)) {}
  const Error& error() const { return error_; }
  const char* what() const noexcept override { return "FatalError"; }

 private:
  Error error_;
};

}  // namespace fern
