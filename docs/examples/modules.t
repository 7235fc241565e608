$ fernc stats.fern -o stats.s
$ fernc report.fern -o report.s
$ fernvm stats.s report.s
120 30.0 8 3
$ fernvm report.s
fernvm: report.s:66: unresolved import "weighted"
$ echo $?
2
