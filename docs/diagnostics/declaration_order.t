$ fernc declaration_order.fern
File "declaration_order.fern", line 4, character 7:
Error: syntax error
    int y = x;
      ^
$ echo $?
1
