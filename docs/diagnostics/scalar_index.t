$ fernc scalar_index.fern
File "scalar_index.fern", line 3, characters 12-19:
Error: dimension mismatch: expected 0 indices, got 1
    return total[0];
           ^^^^^^^^
$ echo $?
1
