$ fernc type_mismatch.fern
File "type_mismatch.fern", line 3, characters 22-24:
Error: type mismatch: expected type int, got float
    float half = n / 2.0;
                     ^^^
$ echo $?
1
