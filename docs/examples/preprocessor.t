$ fernc preprocessor.fern | fernvm -
25
