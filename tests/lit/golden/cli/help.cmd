// RUN: -h
// RUN: -h -x
// RUN: -nocpp -h
