$ fernc nested.fern | fernvm -
4 2
1594323 3
