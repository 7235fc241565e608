; RUN: fernvm --stats %s
; The second worked listing of code generation, as printed: main returns
; f(5) = 35 capped to 30, so the status is 30.
; function "main" with 0 parameters and 1 local vars
main:
    esr 1
                           ; local var "a" at index 0
    isrl                   ; f
    iloadc 0               ; 5
    jsr 1 __main_f         ; f(5)
    istore 0               ; a = f(5);
    iload_0                ; a
    iloadc 1               ; 30
    igt                    ; >
    branch_f 1_else
                           ; if ((a > 30)) {
    iloadc 1               ; 30
    istore 0               ; a = 30;
    jump 2_end
                           ; } else {
1_else:
    iload_0                ; a
    iloadc_1               ; 1
    iadd                   ; +
    istore 0               ; a = (a + 1);
                           ; }
2_end:
    iload_0                ; a
    ireturn                ; return a;

; function "__main_f" with 1 parameters and 0 local vars
__main_f:
                           ; parameter "x" at index 0
    iload_0                ; x
    iloadc 2               ; 7
    imul                   ; *
    ireturn                ; return (x * 7);

.const int 5               ; index 0
.const int 30              ; index 1
.const int 7               ; index 2
.exportfun "main" int main
