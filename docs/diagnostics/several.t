$ fernc several.fern
File "several.fern", line 2, characters 13-15:
Error: type mismatch: expected type int, got float
    int n = 1.5;
            ^^^
File "several.fern", line 3, character 17:
Error: type mismatch: expected type bool, got int
    bool done = 0;
                ^
File "several.fern", line 4, character 9:
Error: type mismatch: expected type bool, got int
    if (n) {
        ^
$ echo $?
1
$ fernc -v 0 several.fern
$ echo $?
1
