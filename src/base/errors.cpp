/*
 * Builds a SystemError's message: the caller's text, a colon, then strerror's description.
 */
#include "base/errors.h"

#include <cstring>

namespace fern {

SystemError::SystemError(const std::string& what, int err)
    : std::runtime_error(what + ": " + std::strerror(err)) {}

}  // namespace fern
