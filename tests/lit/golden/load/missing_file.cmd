// With the preprocessor its message and status 1; without, a system error.
// RUN: no_such_file.fern
// RUN: -nocpp no_such_file.fern
// RUN: -nocpp .
