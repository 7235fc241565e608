$ fernc redeclare.fern
File "redeclare.fern", line 2, characters 7-11:
Error: cannot redeclare variable "total"
float total = 0.0;
      ^^^^^
File "redeclare.fern", line 1, characters 5-9:
Error: \rPreviously declared here: (esc)
int total = 0;
    ^^^^^
$ echo $?
1
