$ fernc -h
Usage: fernc [-h] [-o <file>] [-v <verbosity>] [-nocpp] [-noopt] [-upto <phase>] [<file>]
-h            Display this help message
-o <file>     Optional output file (defaults to stdout)
-v <num>      Set verbosity: 0: nothing, 1: errors (default), 2: intermediate, 3: debug
-nocpp        Disable C preprocessor
-noopt        Disable optimization phases (constprop, unroll, peephole)
-upto <phase> Stop after the specified phase, and print the intermediate
              representation to stderr.
              Possible options are (in order of execution):
                load      : Load input file and run C preprocessor
                parse     : Parse input
                context   : Context analysis
                desug     : Desugaring
                typecheck : Type checking
                dimreduce : Array dimension reduction
                boolop    : Convert boolean operations
                constprop : Constant propagation and folding
                unroll    : Loop unrolling
                assemble  : Assembly code generation
                peephole  : Peephole optimization
<file>        Optional input file (default is to read from stdin)
