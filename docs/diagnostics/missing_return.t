$ fernc missing_return.fern
File "missing_return.fern", line 1, characters 5-7:
Error: function "abs" must end with a return of type int
int abs(int n) {
    ^^^
$ echo $?
1
