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

// Mathematics, with the C library's results: NaN and infinities as IEEE
// arithmetic gives them. abs of the smallest int is that int.
extern float sqrt(float x);
extern float sin(float x);
extern float cos(float x);
extern float tan(float x);
extern float atan(float x);
extern float atan2(float y, float x);
extern float exp(float x);
extern float log(float x);
extern float pow(float x, float y);
extern float floor(float x);
extern float ceil(float x);
extern float fabs(float x);
extern int abs(int n);
extern float fmod(float x, float y);
