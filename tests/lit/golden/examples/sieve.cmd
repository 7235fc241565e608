// RUN: -upto parse ../../../../examples/sieve.fern
