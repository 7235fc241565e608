// Generated names. Source identifiers cannot start with an underscore, so
// these never clash with the user's.
#pragma once

#include <string>
#include <string_view>

namespace fern {

std::string generate_id(std::string_view base, long long n);          // _base_n
std::string generate_const(std::string_view base, long long n);       // _base_n_
std::string generate_array_dim(std::string_view base, long long n);   // __base_n

// A new name from the run-wide counter. A generated base is unwrapped first,
// so i gives _i_1 and _i_1 later gives _i_2, never __i_1_2.
std::string fresh_id(std::string_view base);
std::string fresh_const(std::string_view base);

bool is_generated_id(std::string_view s);
bool is_const_id(std::string_view s);

// The part of a generated name that fresh_id keeps, or the name itself.
std::string_view fresh_base(std::string_view s);

// For tests: the counter's current value, and restarting it.
long long fresh_counter();
void reset_fresh_counter();

}  // namespace fern
