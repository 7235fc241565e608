$ fernc runtime_error.fern -o average.s
$ fernvm average.s
5
fernvm: runtime error: division by zero at average.s:25 in average
$ echo $?
3
