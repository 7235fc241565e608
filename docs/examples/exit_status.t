$ fernc exit_status.fern -o exit_status.s
$ fernvm exit_status.s
3
$ echo $?
42
