/* Declares the int x as extern, so its definition lies elsewhere. */
extern int x;
