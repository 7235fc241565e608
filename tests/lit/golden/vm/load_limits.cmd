// RUN: fernvm /dev/zero
// RUN: fernvm /dev/null
// An endless line is refused when it grows too long, not read until
// memory runs out.
