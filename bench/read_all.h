/* Reads all of standard input in 16 KiB pieces into a buffer that grows by
   doubling, as the floors' share of a hook run; the caller frees it. */
#pragma once
#include <stdlib.h>
#include <unistd.h>

static char* readAllOfStandardInput(size_t* used) {
  size_t capacity = 16384;
  char* buffer = malloc(capacity);
  ssize_t got;
  *used = 0;
  for (;;) {
    if (capacity - *used < 16384) buffer = realloc(buffer, capacity *= 2);
    if ((got = read(0, buffer + *used, 16384)) <= 0) break;
    *used += (size_t)got;
  }
  return buffer;
}
