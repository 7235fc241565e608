// RUN: fernc %S/../../../../bench/vm/nbody.fern -o %t/p.s && cd %t && echo 1000 | fernvm p.s > fused && echo 1000 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/spectralnorm.fern -o %t/p.s && cd %t && echo 30 | fernvm p.s > fused && echo 30 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/fannkuch.fern -o %t/p.s && cd %t && echo 6 | fernvm p.s > fused && echo 6 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/mandelbrot.fern -o %t/p.s && cd %t && echo 40 | fernvm p.s > fused && echo 40 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/fasta.fern -o %t/p.s && cd %t && echo 300 | fernvm p.s > fused && echo 300 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/gemm.fern -o %t/p.s && cd %t && echo 12 | fernvm p.s > fused && echo 12 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/lu.fern -o %t/p.s && cd %t && echo 12 | fernvm p.s > fused && echo 12 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/floyd.fern -o %t/p.s && cd %t && echo 14 | fernvm p.s > fused && echo 14 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/jacobi2d.fern -o %t/p.s && cd %t && echo 12 3 | fernvm p.s > fused && echo 12 3 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/covariance.fern -o %t/p.s && cd %t && echo 12 9 | fernvm p.s > fused && echo 12 9 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../bench/vm/doitgen.fern -o %t/p.s && cd %t && echo 6 2 | fernvm p.s > fused && echo 6 2 | fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../examples/fib.fern -o %t/p.s && cd %t && fernvm p.s > fused && fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../examples/mandelbrot.fern -o %t/p.s && cd %t && fernvm p.s > fused && fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../examples/matrix.fern -o %t/p.s && cd %t && fernvm p.s > fused && fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../examples/queens.fern -o %t/p.s && cd %t && fernvm p.s > fused && fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../examples/quicksort.fern -o %t/p.s && cd %t && fernvm p.s > fused && fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// RUN: fernc %S/../../../../examples/sieve.fern -o %t/p.s && cd %t && fernvm p.s > fused && fernvm --stats p.s > unfused 2> /dev/null && cmp fused unfused && cat fused
// The benchmark programs (at small sizes) and the examples print the same
// with the fused forms as without them (--stats runs the code as written).
