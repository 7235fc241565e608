// RUN: fernc ../../../../examples/fib.fern | fernvm - > /dev/full
// Output that cannot be written is a runtime error, status 3.
