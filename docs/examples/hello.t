$ fernc hello.fern -o hello.s
$ fernvm hello.s
Hello, world!
$ fernc hello.fern | fernvm -
Hello, world!
