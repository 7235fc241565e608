// Diagnostics and progress logging, all on standard error.
#pragma once

#include <string>
#include <string_view>

#include "types/ast.h"
#include "types/error.h"
#include "types/position.h"

namespace fern {

inline constexpr std::string_view kSeparator =
    "-----------------------------------------------------------------";

Loc loc_from_lexpos(const Position& start, const Position& end);

void prerr_loc_msg(const Loc& loc, std::string_view message);
void prerr_loc(const Loc& loc);
void node_error(const Node* n, std::string_view message);
void node_warning(const Node* n, std::string_view message);
void print_error(const Error& e);

// Prints every error, in order, and stops the run when there is any.
void quit_on_error(const ErrorList& errors);
template <class T>
T quit_on_error(const ErrorList& errors, T result) {
  quit_on_error(errors);
  return result;
}

void log_plain_line(int level, std::string_view text);
void log_line(int level, std::string_view text);
void log_node(int level, const Node* n);
void prt_node(const Node* n);

}  // namespace fern
