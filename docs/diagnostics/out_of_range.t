$ fernc out_of_range.fern
File "out_of_range.fern", line 2, character 24:
Error: integer value out of range (signed 32-bit)
    int big = 3000000000;
                       ^
$ echo $?
1
