// RUN: -upto parse ../../../../examples/fib.fern
