$ fernc hello.fern -o no/such/folder/hello.s
fernc: system error: no/such/folder/hello.s: No such file or directory
$ echo $?
2
$ fernc hello.fern > /dev/full
fernc: system error: standard output: No space left on device
$ echo $?
2
