$ fernc array_constant.fern
File "array_constant.fern", line 10, characters 16-24:
Error: array constants can only be used in array initialisation
    return sum([1, 2, 3]);
               ^^^^^^^^^
$ echo $?
1
