$ fernc binary_operator.fern
File "binary_operator.fern", line 4, character 9:
Error: binary operator "<" cannot be applied to type bool, only to int or float
    if (a < b) {
        ^
$ echo $?
1
