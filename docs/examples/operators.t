$ fernc operators.fern | fernvm -
14 20 3 -2 true true
false true 2
true false true
