$ fernc include.fern
include.fern:3:2: fatal error: mylib.h: No such file or directory
    3 | 
      |  ^        
compilation terminated.
$ echo $?
1
