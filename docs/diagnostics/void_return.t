$ fernc void_return.fern
File "void_return.fern", line 5, characters 12-16:
Error: void function should not have a return value
    return count;
           ^^^^^
$ echo $?
1
