// The built-in functions of fernvm: output is buffered and written at exit;
// none prints a separator of its own. read_int and read_float take the next
// whitespace-separated word of standard input.
extern void print_int(int n);
extern void print_float(float x);
extern void print_bool(bool b);
extern void print_char(int c);
extern void print_space();
extern void print_newline();
extern int read_int();
extern float read_float();
