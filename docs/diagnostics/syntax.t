$ fernc syntax.fern
File "syntax.fern", line 3, character 13:
Error: syntax error
    x = x + ;
            ^
$ echo $?
1
