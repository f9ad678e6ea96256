/* The floor for a hook event that records nothing: a static C program that
   only reads its standard input in 16 KiB pieces. */
#include "read_all.h"

int main(void) {
  size_t used;
  free(readAllOfStandardInput(&used));
  return 0;
}
