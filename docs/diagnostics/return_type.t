$ fernc return_type.fern
File "return_type.fern", line 2, characters 16-18:
Error: type mismatch: expected type int, got float
    return n / 2.0;
               ^^^
File "return_type.fern", line 2, characters 12-18:
Error: function "half" has return type int, got unknown
    return n / 2.0;
           ^^^^^^^
$ echo $?
1
