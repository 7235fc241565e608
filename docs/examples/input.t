$ fernc sum_input.fern -o sum.s
$ echo 4 10 20 30 45 | fernvm sum.s
105 26.25
$ printf '3\n1.5 2 3\n' > numbers.txt
$ fernvm sum.s < numbers.txt
fernvm: runtime error: read_int: malformed integer "1.5" at sum.s:19 in main
$ echo $?
3
