; RUN: fernvm Inputs/library.s %s
; RUN: fernvm %s Inputs/library.s
; Two modules: imports resolve by name to the other module's exports; an
; imported variable is the exporter's own cell; each __init runs in
; command-line order before main, so in the second run this module's
; __init sees the library's globals still unset.
__init:
    isrg
    iloade 0                   ; n
    jsre 1
    isrg
    jsre 2
    return
main:
    floadc_1
    iloadc_0
    aloade 1                   ; values
    fstorea                    ; values[0] = 1.0
    isrg
    iloadc 0
    jsre 0                     ; twice(21)
    istoree 0                  ; n = 42
    isrg
    iloade 0
    jsre 1
    isrg
    jsre 2
    isrg
    iloadc_0
    aloade 1
    floada
    f2i
    jsre 1
    isrg
    jsre 2
    iloade 0
    ireturn
.const int 21
.exportfun "__init" void __init
.exportfun "main" int main
.importfun "twice" int int
.importvar "n" int
.importvar "values" float[]
.importfun "print_int" void int
.importfun "print_newline" void
