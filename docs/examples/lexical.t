$ fernc lexical.fern | fernvm -
2147483647 7 0.5 5.0 true -2147483648
