/* A program linked with libnald.so whose main only says that it ran. */
#include <nald.h>

#include <stdio.h>

int main(void) {
  /* A call into the library, so that the link keeps it. */
  NALD_Terminate();
  puts("main ran");
  return 0;
}
