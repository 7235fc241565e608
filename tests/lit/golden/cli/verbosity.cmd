// Accepted -v forms; the progress line shows whether the level is 2 or more.
// RUN: -nocpp -upto load -v 2
// RUN: -nocpp -upto load -v 0x2
// RUN: -nocpp -upto load -v 0X2
// RUN: -nocpp -upto load -v 0b10
// RUN: -nocpp -upto load -v 0B1_0
// RUN: -nocpp -upto load -v 0o2
// RUN: -nocpp -upto load -v 0O7
// RUN: -nocpp -upto load -v 1__
// RUN: -nocpp -upto load -v 0_1
// RUN: -nocpp -upto load -v 002
// RUN: -nocpp -upto load -v 2147483647
// RUN: -nocpp -upto load -v 0x7fff_FFFF
// RUN: -nocpp -upto load -v 1 -v 3
