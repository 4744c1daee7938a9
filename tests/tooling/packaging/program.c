/* A tiny program for the hardening tests: a buffer on the stack (for the
   stack protector) and a call into libc (for the binding). */
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    char buffer[64];
    strncpy(buffer, argc > 1 ? argv[1] : "", sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    puts(buffer);
    return 0;
}
