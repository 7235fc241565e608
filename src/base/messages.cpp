/*
 * Builds a message from its text in messages.def, whose order matches Msg's, substituting each %s
 * in turn with the next argument.
 */
#include "base/messages.h"

namespace fern {
namespace {

constexpr std::string_view kTexts[] = {
#define FERN_MESSAGE(name, text) text,
#include "base/messages.def"
};

}  // namespace

std::string message(Msg m, std::initializer_list<std::string_view> args) {
  const std::string_view text = kTexts[static_cast<int>(m)];
  std::string out;
  out.reserve(text.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A %s with no argument left stays as it is; extra arguments are ignored.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace fern
