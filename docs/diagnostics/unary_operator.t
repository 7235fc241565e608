$ fernc unary_operator.fern
File "unary_operator.fern", line 3, characters 10-14:
Error: unary operator "!" cannot be applied to type int, only to bool
    if (!flags) {
         ^^^^^
$ echo $?
1
