$ fernc arguments.fern
File "arguments.fern", line 12, characters 12-26:
Error: function "clamp" expects 3 arguments, got 2
    return clamp(300, 255);
           ^^^^^^^^^^^^^^^
File "arguments.fern", line 12, characters 12-26:
Error: function "main" has return type int, got unknown
    return clamp(300, 255);
           ^^^^^^^^^^^^^^^
$ echo $?
1
