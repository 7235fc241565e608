$ fernc functions.fern | fernvm -
6 15.0 true
1 5.5 false
