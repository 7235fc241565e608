// RUN: cp ../../../../examples/fib.fern %t/p.fern && cp %t/p.fern %t/orig.fern && cd %t && fernc -nocpp p.fern -o p.fern; echo "status $?"; cmp p.fern orig.fern && echo unchanged
// RUN: cp ../../../../examples/fib.fern %t/p.fern && cd %t && mkdir -p sub && ln -sf ../p.fern sub/link.fern && fernc -nocpp sub/link.fern -o ./p.fern; echo "status $?"; fernc -nocpp -o sub/../p.fern < p.fern; echo "status $?"; fernc -nocpp -v 0 p.fern -o sub/link.fern; echo "status $?"; head -c 40 p.fern
// RUN: cp ../../../../examples/fib.fern %t/p.fern && cd %t && echo old > out.s && (ulimit -f 1; fernc -nocpp -noopt p.fern -o out.s); echo "status $?"; cat out.s; ls -A | grep -v '^p.fern$\|^sub$\|^orig.fern$'
// RUN: cp ../../../../examples/fib.fern %t/p.fern && cd %t && rm -f out.s && ln -sf out.s link.s && fernc -nocpp p.fern -o link.s; echo "status $?"; ls -l link.s | cut -c1; head -1 out.s
// The output file is written whole or not at all, and never over the
// program: an -o that names the input file, by any path, is refused before
// anything runs; a write that fails (here the file size limit) leaves the
// old file as it was and no temporary file behind; a symbolic link is
// written through, also when the file it names does not exist yet.
