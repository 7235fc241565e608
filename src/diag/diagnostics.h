// Diagnostics and progress logging, all on standard error.
#pragma once

#include <string>
#include <string_view>

#include "tree/tree.h"
#include "base/errors.h"
#include "base/position.h"

namespace fern {

inline constexpr std::string_view kSeparator =
    "-----------------------------------------------------------------";

void prerr_loc_msg(const Loc& loc, std::string_view message);
void prerr_loc(const Loc& loc);
void print_error(const Error& e);

// An error about a node of the flat tree, located at the node; a node
// without a location is shown as text after the message. Worked out when
// it is made, since the node may change later.
Error node_msg(const tree::Tree& tree, tree::NodeId n, std::string text);

// Prints every error, in order, and stops the run when there is any.
void quit_on_error(const ErrorList& errors);
template <class T>
T quit_on_error(const ErrorList& errors, T result) {
  quit_on_error(errors);
  return result;
}

void log_plain_line(int level, std::string_view text);
void log_line(int level, std::string_view text);

}  // namespace fern
