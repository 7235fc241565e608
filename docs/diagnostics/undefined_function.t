$ fernc undefined_function.fern
File "undefined_function.fern", line 2, characters 5-13:
Error: undefined function "print_int"
    print_int(42);
    ^^^^^^^^^
$ echo $?
1
