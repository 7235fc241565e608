#include "globals/args.h"

namespace fern {

Args args;

}  // namespace fern
