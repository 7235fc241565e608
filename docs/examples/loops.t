$ fernc loops.fern | fernvm -
0 1 2 3 4 
10 7 4 1 
1 2 4 8 16 32 64 
128
