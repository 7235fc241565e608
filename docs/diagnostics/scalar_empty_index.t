$ fernc scalar_empty_index.fern
File "scalar_empty_index.fern", line 3, characters 12-18:
Error: dimension mismatch: a scalar takes no index list
    return total[];
           ^^^^^^^
$ echo $?
1
