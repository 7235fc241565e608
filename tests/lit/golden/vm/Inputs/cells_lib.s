; Exports a float, a bool and an int array for cells.s.
.exportvar "ratio" 0
.exportvar "flag" 1
.exportvar "table" 2
.global float
.global bool
.global int[]
