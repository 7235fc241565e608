; Calls sum(4) and reports through print_int.
main:
    isrg
    iloadc 0
    jsre 0
    ireturn

report:
    isrg
    iload_0
    jsre 1
    isrg
    jsre 2
    return

.const int 4
.exportfun "main" int main
.exportfun "report" void int report
.importfun "sum" int int
.importfun "print_int" void int
.importfun "print_newline" void
