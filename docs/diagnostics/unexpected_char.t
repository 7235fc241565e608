$ fernc unexpected_char.fern
File "unexpected_char.fern", line 4, character 16:
Error: unexpected char: \'
    print_char('A');
               ^
$ echo $?
1
