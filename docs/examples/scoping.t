$ fernc scoping.fern | fernvm -
11 1 1100 3 100
