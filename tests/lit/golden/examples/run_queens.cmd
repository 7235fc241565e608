// RUN: fernc ../../../../examples/queens.fern | fernvm -
// RUN: fernc ../../../../examples/queens.fern | fernvm --stats -
// RUN: fernc -noopt ../../../../examples/queens.fern | fernvm --stats -
// RUN: fernc -noopt -v 0 ../../../../examples/queens.fern | fernvm -
// RUN: fernc -v 3 ../../../../examples/queens.fern 2>/dev/null | fernvm -
// Runs the example compiled with and without optimisation and at every
// amount of comments; --stats runs the instructions as written (unfused).
