$ fernc -nocpp nocpp.fern
File "nocpp.fern", line 1, character 1:
Error: unexpected char: #
#include "fern.h"
^
$ echo $?
1
