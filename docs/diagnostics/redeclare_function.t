$ fernc redeclare_function.fern
File "redeclare_function.fern", line 5, characters 5-9:
Error: cannot redeclare function "twice"
int twice(int x) {
    ^^^^^
File "redeclare_function.fern", line 1, characters 5-9:
Error: \rPreviously declared here: (esc)
int twice(int x) {
    ^^^^^
$ echo $?
1
