$ fernc return_value.fern
File "return_value.fern", line 3, characters 9-14:
Error: expected return value of type int
        return;
        ^^^^^^
$ echo $?
1
