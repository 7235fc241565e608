// RUN: fernc ../../../../examples/sieve.fern | fernvm -
// RUN: fernc ../../../../examples/sieve.fern | fernvm --stats -
// RUN: fernc -noopt ../../../../examples/sieve.fern | fernvm --stats -
// RUN: fernc -noopt -v 0 ../../../../examples/sieve.fern | fernvm -
// RUN: fernc -v 3 ../../../../examples/sieve.fern 2>/dev/null | fernvm -
// Runs the example compiled with and without optimisation and at every
// amount of comments; --stats runs the instructions as written (unfused).
