$ fernc -upto parse hello.fern
-----------------------------------------------------------------
extern void print_int(int n);

export int main() {
    print_int(1);
    return 0;
}
-----------------------------------------------------------------
$ fernc -v 2 -o hello.s hello.fern 2>&1 | grep '^- '
- Load input file and run C preprocessor
- Parse input
- Context analysis
- Desugaring
- Type checking
- Array dimension reduction
- Convert boolean operations
- Constant propagation and folding
- Loop unrolling
- Assembly code generation
- Peephole optimization
