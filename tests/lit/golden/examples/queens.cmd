// RUN: -upto parse ../../../../examples/queens.fern
