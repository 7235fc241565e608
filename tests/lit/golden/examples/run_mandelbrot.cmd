// RUN: fernc ../../../../examples/mandelbrot.fern | fernvm -
// RUN: fernc ../../../../examples/mandelbrot.fern | fernvm --stats -
// RUN: fernc -noopt ../../../../examples/mandelbrot.fern | fernvm --stats -
// RUN: fernc -noopt -v 0 ../../../../examples/mandelbrot.fern | fernvm -
// RUN: fernc -v 3 ../../../../examples/mandelbrot.fern 2>/dev/null | fernvm -
// Runs the example compiled with and without optimisation and at every
// amount of comments; --stats runs the instructions as written (unfused).
