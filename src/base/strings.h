// Small string helpers of the diagnostics and printers.
#pragma once

#include <string>
#include <string_view>

namespace fern {

inline constexpr int kTabWidth = 4;

std::string repeat(std::string_view s, long long n);
std::string expand(std::size_t n, std::string_view s);   // pad on the right
std::size_t count_tabs(std::string_view s, std::size_t n);  // among the first n
std::string retab(std::string_view s);                  // tab -> 4 blanks
std::string indent(std::size_t n);                      // 3 * n blanks

}  // namespace fern
