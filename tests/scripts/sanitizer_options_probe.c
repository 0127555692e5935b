/* A program built with the address sanitizer whose only work is to leak: shows
 * whether the sanitizer runtimes read their options from the environment.
 *
 *   sanitizer_options_probe            leaks in a function that tests/lsan.supp
 *                                      suppresses: exit 0 when the suppressions
 *                                      file was read
 *   sanitizer_options_probe unsuppressed   leaks where nothing suppresses it: the
 *                                      leak check must fail the run
 *
 * Options the runtime cannot parse end it before main with "expected '=' in ...". */
#include <stdlib.h>
#include <string.h>

/* Where the pointers go, so that the compiler keeps the allocations. */
void *volatile probe_sink;

__attribute__((noinline)) static void leak(size_t count) {
  for (size_t i = 0; i < count; ++i)
    probe_sink = malloc(64 + i);
  probe_sink = NULL;
}

/* Suppressed by name in tests/lsan.supp. Each stays a frame of its own on the
 * allocations' stacks: not inlined, not a tail call, not merged with the other. */
__attribute__((noinline)) void reflasher_probe_suppressed_leak(void) {
  leak(4);
  probe_sink = NULL;
}

__attribute__((noinline)) void reflasher_probe_unsuppressed_leak(void) {
  leak(5);
  probe_sink = NULL;
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "unsuppressed") == 0)
    reflasher_probe_unsuppressed_leak();
  else
    reflasher_probe_suppressed_leak();
  return 0;
}
