$ fernc division_by_zero.fern -o division_by_zero.s
File "division_by_zero.fern", line 5, character 19:
Warning: division by zero
    print_int(n / 0);
                  ^
$ echo $?
0
$ fernvm division_by_zero.s
fernvm: runtime error: division by zero at division_by_zero.s:8 in main
$ echo $?
3
