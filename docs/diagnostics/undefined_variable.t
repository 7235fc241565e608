$ fernc undefined_variable.fern
File "undefined_variable.fern", line 6, character 18:
Error: undefined variable "i"
    return sum + i;
                 ^
$ echo $?
1
