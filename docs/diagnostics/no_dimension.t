$ fernc no_dimension.fern
File "no_dimension.fern", line 2, characters 11-16:
Error: array definition needs at least one dimension
    int[] values;
          ^^^^^^
$ echo $?
1
