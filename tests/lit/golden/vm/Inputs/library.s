; A module for the link tests: exports a function, an int, a float array
; with its length, and its own __init.
__init:
    iloadc 0
    istoreg 0
    iloadg 0
    fnewa
    astoreg 1
    return
twice:
    iload_0
    iload_0
    iadd
    ireturn
.const int 3
.exportfun "__init" void __init
.exportfun "twice" int int twice
.exportvar "n" 0
.exportvar "values" 1
.global int
.global float[]
