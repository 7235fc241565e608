// RUN: fernvm
// RUN: fernvm -x a.s
// RUN: fernvm - -
// RUN: fernvm missing.s
// RUN: fernvm -h
// RUN: fernvm --help
// Command-line errors and help: errors give status 2 with the usage text.
