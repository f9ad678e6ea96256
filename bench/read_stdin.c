/* The floor for a hook event that records nothing: a static C program that
   only reads its standard input in 16 KiB pieces. */
#include <stdlib.h>
#include <unistd.h>

int main(void) {
  size_t capacity = 16384, used = 0;
  char* buffer = malloc(capacity);
  ssize_t got;
  for (;;) {
    if (capacity - used < 16384) buffer = realloc(buffer, capacity *= 2);
    if ((got = read(0, buffer + used, 16384)) <= 0) break;
    used += (size_t)got;
  }
  free(buffer);
  return 0;
}
