$ fernc arrays.fern | fernvm -
10 20 30 
40 50 60 
14 28
