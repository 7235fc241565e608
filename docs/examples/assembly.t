$ fernc -noopt counter.fern
; function "__init" with 0 parameters and 0 local vars
__init:
    iloadc 0               ; 0
    istoreg 0              ; total = 0;
    return                 ; return;

; imported fun "print_int" at index 0
; global var "total" at index 0
; function "count" with 1 parameters and 1 local vars
count:
    esr 1
                           ; parameter "n" at index 0
                           ; local var "s" at index 1
    iloadc 0               ; 0
    istore 1               ; s = 0;
1_while:
    iload_0                ; n
    iloadc 0               ; 0
    igt                    ; >
    branch_f 2_end         ; while ((n > 0)) {
    isrl                   ; add
    iload_0                ; n
    jsr 1 __count_add      ; add(n)
    iload_0                ; n
    iloadc 1               ; 1
    isub                   ; -
    istore 0               ; n = (n - 1);
    jump 1_while
2_end:
                           ; }
    iloadg 0               ; total
    iload_1                ; s
    iadd                   ; +
    istoreg 0              ; total = (total + s);
    isrg                   ; print_int
    iload_1                ; s
    jsre 0                 ; print_int(s)
    iload_1                ; s
    ireturn                ; return s;

; function "__count_add" with 1 parameters and 0 local vars
__count_add:
                           ; parameter "k" at index 0
    iloadn 1 1             ; s
    iload_0                ; k
    iadd                   ; +
    istoren 1 1            ; s = (s + k);
    return                 ; return;

.const int 0               ; index 0
.const int 1               ; index 1
.exportfun "__init" void __init
.exportfun "count" int int count
.global int
.importfun "print_int" void int
$ fernc counter.fern
__init:
    iloadc_0
    istoreg 0
    return

count:
    esr 1
    iloadc_0
    istore 1
1_while:
    iload_0
    iloadc_0
    igt
    branch_f 2_end
    isrl
    iload_0
    jsr 1 __count_add
    idec_1 0               ; sub -> dec
    jump 1_while
2_end:
    iloadg 0
    iload_1
    iadd
    istoreg 0
    isrg
    iload_1
    jsre 0
    iload_1
    ireturn

__count_add:
    iloadn 1 1
    iload_0
    iadd
    istoren 1 1
    return

.exportfun "__init" void __init
.exportfun "count" int int count
.global int
.importfun "print_int" void int
