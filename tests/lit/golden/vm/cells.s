; RUN: fernvm Inputs/cells_lib.s %s
; Imported float, bool and array cells, read and written through the
; importer; an array stored into an enclosing function's local (astoren),
; which the compiler itself never emits.
main:
    esr 1
    floadc_1
    fneg
    fstoree 0                  ; ratio = -1.0
    bloadc_t
    bstoree 1                  ; flag = true
    iloadc_1
    inewa
    astoree 2                  ; table = new int[1]
    isrl
    jsr 0 fill
    isrg
    floade 0
    jsre 0
    isrg
    bloade 1
    jsre 1
    isrg
    iloadc_0
    aloade 2
    iloada
    jsre 2
    isrg
    iloadc_0
    aload_0
    iloada
    jsre 2
    return
fill:
    iloadc 0
    iloadc_0
    iloadc 0
    inewa
    astoren 1 0                ; the caller's local 0 = new int[7]
    aloadn 1 0
    istorea                    ; [0] = 7
    return
.const int 7
.exportfun "main" void main
.importvar "ratio" float
.importvar "flag" bool
.importvar "table" int[]
.importfun "print_float" void float
.importfun "print_bool" void bool
.importfun "print_int" void int
