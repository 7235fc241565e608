$ fernc missing.fern
cc1: fatal error: missing.fern: No such file or directory
compilation terminated.
$ echo $?
1
$ fernc -nocpp missing.fern
fernc: system error: missing.fern: No such file or directory
$ echo $?
2
