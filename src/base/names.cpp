#include "base/names.h"

namespace fern {
namespace {
long long counter = 0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string generate_id(std::string_view base, long long n) {
  std::string id;  // most names are short enough to need no heap block
  id.push_back('_');
  id.append(base);
  id.push_back('_');
  id.append(std::to_string(n));
  return id;
}

std::string generate_const(std::string_view base, long long n) { return generate_id(base, n) + "_"; }

std::string generate_array_dim(std::string_view base, long long n) { return generate_id(base, n).insert(0, 1, '_'); }

// Matches "_(.+)_[0-9]+_?" against the whole of s and returns the group; the
// group is greedy, so the digits are the maximal run at the end.
std::string_view fresh_base(std::string_view s) {
  if (s.empty() || s[0] != '_') return s;
  std::string_view rest = s;
  if (rest.size() > 1 && rest.back() == '_') rest.remove_suffix(1);
  std::size_t end = rest.size();
  std::size_t digits_start = end;
  while (digits_start > 0 && is_digit(rest[digits_start - 1])) --digits_start;
  if (digits_start == end || digits_start < 2) return s;
  std::size_t underscore = digits_start - 1;
  if (rest[underscore] != '_' || underscore < 2) return s;
  return s.substr(1, underscore - 1);
}

std::string fresh_id(std::string_view base) {
  std::string_view b = fresh_base(base);
  ++counter;
  return generate_id(b, counter);
}

std::string fresh_const(std::string_view base) { return fresh_id(base) + "_"; }

bool is_generated_id(std::string_view s) { return !s.empty() && s[0] == '_'; }

bool is_const_id(std::string_view s) { return s.size() >= 2 && s.front() == '_' && s.back() == '_'; }

long long fresh_counter() { return counter; }
void reset_fresh_counter() { counter = 0; }

}  // namespace fern
