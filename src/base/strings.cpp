/*
 * Small string helpers; retab turns each tab into kTabWidth blanks, while indent uses kTabWidth -
 * 1 per level.
 */
#include "base/strings.h"

#include <algorithm>

namespace fern {

std::string repeat(std::string_view s, long long n) {
  std::string out;
  // An n of zero or less gives an empty string.
  for (long long i = 0; i < n; ++i) out += s;
  return out;
}

std::string expand(std::size_t n, std::string_view s) {
  std::string out(s);
  // A string already n or more long comes back whole, not cut.
  if (out.size() < n) out.append(n - out.size(), ' ');
  return out;
}

std::size_t count_tabs(std::string_view s, std::size_t n) {
  s = s.substr(0, std::min(n, s.size()));
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\t'));
}

std::string retab(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\t') out.append(kTabWidth, ' ');
    else out += c;
  }
  return out;
}

// With kTabWidth 4, indent(2) gives 6 blanks.
std::string indent(std::size_t n) { return std::string(n * (kTabWidth - 1), ' '); }

}  // namespace fern
