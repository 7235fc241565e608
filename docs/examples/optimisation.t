$ fernc nested.fern -o fast.s
$ fernc -noopt nested.fern -o plain.s
$ fernvm fast.s > fast.txt
$ fernvm plain.s > plain.txt
$ cmp fast.txt plain.txt && echo same output
same output
