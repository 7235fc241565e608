$ fernc typecast.fern
File "typecast.fern", line 2, character 17:
Error: typecast cannot be applied to type int[n], only to bool or int or float
    return (int)v;
                ^
$ echo $?
1
