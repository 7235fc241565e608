$ fernc conversions.fern | fernvm -
3.5 3 -2 false true 1 0.0
-2147483648 -3 -1
