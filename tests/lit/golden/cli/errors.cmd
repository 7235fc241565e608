// Every command-line error: the message, the usage text, status 1.
// RUN: -o
// RUN: -upto
// RUN: -v
// RUN: -v -1
// RUN: -o -nocpp
// RUN: -v abc
// RUN: -v 2x
// RUN: -v 0x
// RUN: -v 0x_1
// RUN: -v _1
// RUN: -v +1
// RUN: -v 0b102
// RUN: -v 0o8
// RUN: -v 2147483648
// RUN: -v 0x80000000
// RUN: -v 99999999999999999999999
// RUN: -v ''
// RUN: -x
// RUN: -
// RUN: -x -h
// RUN: a.fern b.fern
// RUN: -nocpp a.fern -noopt b.fern
