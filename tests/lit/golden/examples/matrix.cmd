// RUN: -upto parse ../../../../examples/matrix.fern
