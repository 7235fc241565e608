// RUN: fernc ../../../../examples/calendar_data.fern -o %t/data.s && fernc ../../../../examples/calendar_main.fern -o %t/main.s && cd %t && fernvm --stats data.s main.s
// RUN: fernc -noopt ../../../../examples/calendar_data.fern -o %t/data.s && fernc -noopt -v 0 ../../../../examples/calendar_main.fern -o %t/main.s && cd %t && fernvm data.s main.s
// Two modules sharing an exported array and functions, both with global
// initialisers, compiled with and without optimisation.
