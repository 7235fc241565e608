; RUN: fernvm %s Inputs/sum_driver.s
; The first worked listing of code generation, as printed; the driver
; exports report and main, which prints and returns sum(4).
; imported fun "report" at index 0
; global var "total" at index 0
; function "sum" with 1 parameters and 1 local vars
sum:
    esr 1
                           ; parameter "n" at index 0
                           ; local var "s" at index 1
    iloadc_0               ; 0
    istore 1               ; s = 0;
1_while:
    iload_0                ; n
    iloadc_0               ; 0
    igt                    ; >
    branch_f 2_end         ; while ((n > 0)) {
    iload_1                ; s
    iload_0                ; n
    iadd                   ; +
    istore 1               ; s = (s + n);
    iload_0                ; n
    iloadc_1               ; 1
    isub                   ; -
    istore 0               ; n = (n - 1);
    jump 1_while
2_end:
                           ; }
    isrg                   ; report
    iload_1                ; s
    jsre 0                 ; report(s)
    iload_1                ; s
    ireturn                ; return s;

.exportfun "sum" int int sum
.global int
.importfun "report" void int
