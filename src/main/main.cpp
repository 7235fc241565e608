// fernc: compiles one source file to stack-machine assembly.
#include "main/driver.h"

int main(int argc, char** argv) { return fern::run_compiler(argc, argv); }
