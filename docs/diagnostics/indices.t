$ fernc indices.fern
File "indices.fern", line 3, characters 5-11:
Error: dimension mismatch: expected 2 indices, got 1
    grid[1] = 5;
    ^^^^^^^
$ echo $?
1
