/* Prints a float as fernvm's print_float does: "%.12g", with ".0" after
   a number that would otherwise read as an integer. */
#include <stdio.h>
#include <string.h>

static void print_float(double d) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.12g", d);
    if (strspn(buf, "0123456789-") == strlen(buf)) strcat(buf, ".0");
    fputs(buf, stdout);
}
