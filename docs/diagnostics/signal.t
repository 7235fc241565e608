$ printf '#!/bin/sh\nkill -TERM $PPID\n' > cpp
$ chmod +x cpp
$ PATH=.:$PATH fernc hello.fern
Error: C preprocessor terminated by signal 15
$ echo $?
1
