$ fernc hello.fern -o hello.fern
Error: output file "hello.fern" is the input file
$ echo $?
1
$ fernc hello.fern -o ./hello.fern
Error: output file "./hello.fern" is the input file
$ echo $?
1
