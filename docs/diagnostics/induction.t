$ fernc induction.fern
File "induction.fern", line 6, character 9:
Error: cannot assign to induction variable
        i = i + 1;
        ^
$ echo $?
1
