$ fernc array_assign.fern
File "array_assign.fern", line 2, character 5:
Error: cannot assign value to array pointer after initialisation
    v = 0;
    ^
$ echo $?
1
