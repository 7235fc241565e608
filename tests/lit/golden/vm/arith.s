; RUN: fernvm %s
; Every arithmetic, comparison, logic and conversion instruction, printed
; one result per line, at the edges of the ranges.
main:
    isrg                   ; iadd wraps
    iloadc 0
    iloadc_1
    iadd
    jsre 0
    isrg
    jsre 3
    isrg                   ; isub wraps
    iloadc 1
    iloadc_1
    isub
    jsre 0
    isrg
    jsre 3
    isrg                   ; imul wraps
    iloadc 2
    iloadc 3
    imul
    jsre 0
    isrg
    jsre 3
    isrg                   ; idiv truncates
    iloadc 4
    iloadc 5
    idiv
    jsre 0
    isrg
    jsre 3
    isrg                   ; irem takes the dividend's sign
    iloadc 4
    iloadc 5
    irem
    jsre 0
    isrg
    jsre 3
    isrg                   ; irem
    iloadc 6
    iloadc 7
    irem
    jsre 0
    isrg
    jsre 3
    isrg                   ; INT_MIN / -1
    iloadc 1
    iloadc_m1
    idiv
    jsre 0
    isrg
    jsre 3
    isrg                   ; INT_MIN % -1
    iloadc 1
    iloadc_m1
    irem
    jsre 0
    isrg
    jsre 3
    isrg                   ; ineg of INT_MIN
    iloadc 1
    ineg
    jsre 0
    isrg
    jsre 3
    isrg                   ; immediates
    iloadc_0
    iloadc_1
    iadd
    iloadc_m1
    iadd
    jsre 0
    isrg
    jsre 3
    isrg                   ; i2f is exact
    iloadc 0
    i2f
    jsre 1
    isrg
    jsre 3
    isrg                   ; f2i truncates
    floadc 8
    f2i
    jsre 0
    isrg
    jsre 3
    isrg                   ; f2i of nan
    floadc 9
    f2i
    jsre 0
    isrg
    jsre 3
    isrg                   ; f2i saturates
    floadc 10
    f2i
    jsre 0
    isrg
    jsre 3
    isrg                   ; f2i saturates
    floadc 11
    f2i
    jsre 0
    isrg
    jsre 3
    isrg                   ; fadd
    floadc 12
    floadc 13
    fadd
    jsre 1
    isrg
    jsre 3
    isrg                   ; fsub
    floadc_1
    floadc 14
    fsub
    jsre 1
    isrg
    jsre 3
    isrg                   ; fmul
    floadc 15
    floadc 15
    fmul
    jsre 1
    isrg
    jsre 3
    isrg                   ; fdiv by zero
    floadc_1
    floadc_0
    fdiv
    jsre 1
    isrg
    jsre 3
    isrg                   ; fdiv
    floadc_0
    floadc_0
    fdiv
    jsre 1
    isrg
    jsre 3
    isrg                   ; fneg of zero
    floadc_0
    fneg
    jsre 1
    isrg
    jsre 3
    isrg                   ; constants
    floadc 16
    jsre 1
    isrg
    jsre 3
    isrg                   ; constants
    floadc 17
    jsre 1
    isrg
    jsre 3
    isrg                   ; constants
    floadc 18
    jsre 1
    isrg
    jsre 3
    isrg                   ; 17 digits
    floadc 19
    jsre 1
    isrg
    jsre 3
    isrg                   ; print_float
    floadc 20
    jsre 1
    isrg
    jsre 3
    isrg                   ; print_float
    floadc 21
    jsre 1
    isrg
    jsre 3
    isrg                   ; ieq
    iloadc 22
    iloadc 22
    ieq
    jsre 2
    isrg
    jsre 3
    isrg                   ; ine
    iloadc 22
    iloadc 22
    ine
    jsre 2
    isrg
    jsre 3
    isrg                   ; ilt
    iloadc 23
    iloadc 24
    ilt
    jsre 2
    isrg
    jsre 3
    isrg                   ; ile
    iloadc 25
    iloadc 24
    ile
    jsre 2
    isrg
    jsre 3
    isrg                   ; igt
    iloadc 25
    iloadc 24
    igt
    jsre 2
    isrg
    jsre 3
    isrg                   ; ige
    iloadc 26
    iloadc 26
    ige
    jsre 2
    isrg
    jsre 3
    isrg                   ; feq with nan
    floadc 9
    floadc 9
    feq
    jsre 2
    isrg
    jsre 3
    isrg                   ; fne with nan
    floadc 9
    floadc 9
    fne
    jsre 2
    isrg
    jsre 3
    isrg                   ; flt with nan
    floadc 9
    floadc 9
    flt
    jsre 2
    isrg
    jsre 3
    isrg                   ; fle with nan
    floadc 9
    floadc 9
    fle
    jsre 2
    isrg
    jsre 3
    isrg                   ; fgt with nan
    floadc 9
    floadc 9
    fgt
    jsre 2
    isrg
    jsre 3
    isrg                   ; fge with nan
    floadc 9
    floadc 9
    fge
    jsre 2
    isrg
    jsre 3
    isrg                   ; flt
    floadc 11
    floadc 18
    flt
    jsre 2
    isrg
    jsre 3
    isrg                   ; feq of zeros
    floadc 16
    floadc_0
    feq
    jsre 2
    isrg
    jsre 3
    isrg                   ; bnot
    bloadc_t
    bnot
    jsre 2
    isrg
    jsre 3
    isrg                   ; badd
    bloadc 27
    bloadc_t
    badd
    jsre 2
    isrg
    jsre 3
    isrg                   ; badd
    bloadc_f
    bloadc_f
    badd
    jsre 2
    isrg
    jsre 3
    isrg                   ; bmul
    bloadc 28
    bloadc_t
    bmul
    jsre 2
    isrg
    jsre 3
    isrg                   ; bmul
    bloadc_t
    bloadc_f
    bmul
    jsre 2
    isrg
    jsre 3
    return

.const int 2147483647
.const int -2147483648
.const int 65536
.const int 65537
.const int -7
.const int 2
.const int 7
.const int -2
.const float -2.9
.const float nan
.const float 1e+20
.const float -inf
.const float 0.1
.const float 0.2
.const float 0.25
.const float 1e+200
.const float -0.0
.const float -nan
.const float inf
.const float 0.10000000000000001
.const float 3.0
.const float 123456789012345.0
.const int 3
.const int -1
.const int 0
.const int 1
.const int -5
.const bool false
.const bool true
.exportfun "main" void main
.importfun "print_int" void int
.importfun "print_float" void float
.importfun "print_bool" void bool
.importfun "print_newline" void
