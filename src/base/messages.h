// The compiler's messages, listed once in messages.def.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace fern {

enum class Msg {
#define FERN_MESSAGE(name, text) name,
#include "base/messages.def"
};

// The text of a message with each %s replaced by the next argument.
std::string message(Msg m, std::initializer_list<std::string_view> args = {});

}  // namespace fern
