$ fernc nesting_levels.fern
File "nesting_levels.fern", line 2, character 20:
Error: dimension mismatch: expected 2 nesting levels, got 1
    int[2, 2] m = [1, 2, 3, 4];
                   ^
$ echo $?
1
